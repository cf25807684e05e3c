// The command actions performed on an engine whose accounts talk to in-memory mailboxes:
// checks, spam deletion, viewed marks, the switches, and what is left to the window.
#include "shell/uActions.h"

#include "checking/uCheckCycle.h"
#include "config/uConnection.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::TFakeProtocol;
using Calls = std::vector<std::string>;

const std::string kSpammer = "Spam <spam@junk.biz>";

class PerformActionTest : public test::TFakeAccountTest {
protected:
    TFakeProtocol homeServer;

    PerformActionTest() {
        engine.Config.ProtocolTable.push_back({"Home", 110, &homeServer});
        // Known senders' mail stays on the server; so does blocked senders' as spam.
        engine.Filter.Lists.AllowList = {"*@example.com"};
        engine.Filter.Lists.BlockList = {"*@junk.biz"};
        engine.Config.Options.BlackListSpam = true;
        engine.Config.Options.Sound = "new.wav";
    }
    // Work on the fixture's mailbox, Home on a mailbox of its own.
    void AddWorkAndHome() {
        AddAccount("Work");
        AddAccount("Home");
        engine.Config.Account(engine.Config.IdAt(2)).Protocol = "Home";
        BindProtocol(engine.Config, engine.Config.Account(engine.Config.IdAt(2)));
    }
    static void Deliver(TFakeProtocol& server, const std::string& uid,
                        const std::string& sender = "Bob <bob@example.com>") {
        server.Mailbox.push_back({uid, TFakeProtocol::MakeMessage(sender, "s" + uid, uid)});
    }
    int Connects(const TFakeProtocol& server) const {
        return static_cast<int>(std::count(server.Calls.begin(), server.Calls.end(), "CONNECT"));
    }
};

TEST_F(PerformActionTest, WindowActionsAskTheHost) {
    struct TCase {
        int Code;
        bool Visible;
        Calls Expected;
    };
    const TCase cases[] = {
        {1, false, {"SelectReviewPage", "ShowMainWindow"}},
        {2, true, {"PopUpTrayMenu"}},
        {4, true, {"RunEmailClient"}},
        {10, true, {"NewEmailMessage"}},
        {8, false, {"SelectReviewPage", "ShowMainWindow"}},
        {8, true, {"HideToTray"}},
        // Nothing, and codes that name no action.
        {0, true, {}},
        {19, true, {}},
        {-1, true, {}},
        {255, true, {}},
    };
    for (const TCase& c : cases) {
        host.WindowCalls.clear();
        host.Visible = c.Visible;
        PerformAction(engine, c.Code);
        EXPECT_EQ(host.WindowCalls, c.Expected) << "action " << c.Code;
    }
    EXPECT_EQ(host.TrayRefreshes, 0);
    EXPECT_TRUE(fake.Calls.empty());
}

TEST_F(PerformActionTest, SwitchesFlipOrSetAndRefreshTheTray) {
    struct TCase {
        int Code;
        bool AutoCheck, SuspendSound;
    };
    const TCase cases[] = {
        {9, false, false}, {9, true, false},  {16, false, false}, {16, false, false},
        {15, true, false}, {11, true, true},  {11, true, false},  {18, true, true},
        {18, true, true},  {17, true, false},
    };
    int refreshes = 0;
    for (const TCase& c : cases) {
        PerformAction(engine, c.Code);
        EXPECT_EQ(engine.AutoCheck, c.AutoCheck) << "action " << c.Code;
        EXPECT_EQ(engine.SuspendSound, c.SuspendSound) << "action " << c.Code;
        EXPECT_EQ(host.TrayRefreshes, ++refreshes) << "action " << c.Code;
    }
}

// "/ACTION:SOUNDOFF /ACTION:CHECK": sound suppressed, then every enabled account checked.
TEST_F(PerformActionTest, SuspendedSoundThenCheckAllChecksInSilence) {
    AddWorkAndHome();
    AddAccount("Off");
    engine.Config.Account(engine.Config.IdAt(3)).Enabled = false;
    Deliver(fake, "w1");
    Deliver(homeServer, "h1");
    engine.Config.Options.ShowForm = true;
    for (int code : ActionArguments({"/ACTION:SOUNDOFF", "/ACTION:CHECK"}))
        PerformAction(engine, code);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count(), 1u);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(2)).Mail.Count(), 1u);
    EXPECT_EQ(Connects(fake), 1); // "Off" shares Work's server and is not checked
    EXPECT_EQ(Connects(homeServer), 1);
    EXPECT_TRUE(host.Sounds.empty());
    EXPECT_TRUE(host.WindowCalls.empty()); // ShowForm is part of the sound

    // Sound on again: the next new message is heard.
    PerformAction(engine, ActionFromName("SOUNDON"));
    Deliver(fake, "w2");
    PerformAction(engine, ActionFromName("CHECKALL"));
    EXPECT_EQ(host.Sounds, std::vector<std::string>{"new.wav"});
    // With ShowForm the sound brings up the window on the review page.
    EXPECT_EQ(host.WindowCalls, (Calls{"SelectReviewPage", "ShowMainWindow"}));
}

TEST_F(PerformActionTest, CheckAndShowOrInfoOnlyWhenMailWaits) {
    AddWorkAndHome();
    for (int code : {5, 7})
        PerformAction(engine, code);
    EXPECT_EQ(Connects(homeServer), 2);
    EXPECT_TRUE(host.WindowCalls.empty());
    EXPECT_TRUE(host.MailInfos.empty());

    Deliver(homeServer, "h1");
    PerformAction(engine, 5);
    EXPECT_EQ(host.WindowCalls, (Calls{"SelectReviewPage", "ShowMainWindow"}));
    PerformAction(engine, 7);
    EXPECT_EQ(host.MailInfos, std::vector<bool>{false}); // every account, empty or not
}

TEST_F(PerformActionTest, ShowInfoNeedsAnAccount) {
    PerformAction(engine, 6);
    EXPECT_TRUE(host.MailInfos.empty());
    AddAccount("Work");
    PerformAction(engine, 6);
    EXPECT_EQ(host.MailInfos, std::vector<bool>{false});
}

TEST_F(PerformActionTest, CheckFirstAccountChecksItEvenWhenDisabled) {
    PerformAction(engine, 14); // no accounts: nothing
    EXPECT_TRUE(host.AccountStates.empty());

    AddWorkAndHome();
    engine.Config.Account(engine.Config.IdAt(1)).Enabled = false;
    Deliver(fake, "w1");
    Deliver(homeServer, "h1");
    PerformAction(engine, 14);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count(), 1u);
    EXPECT_EQ(Connects(homeServer), 0);
    // Its tab showed the check; afterwards the normal state, or the refreshed list when its
    // tab is the selected one.
    using S = std::pair<int, TAccountState>;
    EXPECT_EQ(host.AccountStates,
              (std::vector<S>{{1, TAccountState::Checking}, {1, TAccountState::Normal}}));
    EXPECT_TRUE(host.RefreshedLists.empty());
    EXPECT_EQ(host.Sounds, std::vector<std::string>{"new.wav"}); // a check the user started

    host.Shown = 1;
    host.AccountStates.clear();
    PerformAction(engine, 14);
    EXPECT_EQ(host.AccountStates, (std::vector<S>{{1, TAccountState::Checking}}));
    EXPECT_EQ(host.RefreshedLists, std::vector<int>{1});
}

TEST_F(PerformActionTest, DeleteSpamEmptiesEveryAccountWithoutAsking) {
    AddWorkAndHome();
    engine.Config.Options.DeleteConfirm = true;
    Deliver(fake, "w1", kSpammer);
    Deliver(fake, "w2");
    Deliver(homeServer, "h1");
    Deliver(homeServer, "h2", kSpammer);
    PerformAction(engine, 3);
    ASSERT_TRUE(engine.Config.Account(engine.Config.IdAt(1)).Mail.Items(0).Spam);

    PerformAction(engine, 12);
    EXPECT_TRUE(host.Questions.empty());
    ASSERT_EQ(fake.Mailbox.size(), 1u);
    EXPECT_EQ(fake.Mailbox[0].Uid, "w2");
    ASSERT_EQ(homeServer.Mailbox.size(), 1u);
    EXPECT_EQ(homeServer.Mailbox[0].Uid, "h1");
    // Each account was checked again: what is held is what is left.
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count(), 1u);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(2)).Mail.Count(), 1u);
}

// Actions arrive while a check waits (the window's events run inside it): a second check
// pass and a spam deletion are refused once, with a notice, and the running check goes on.
TEST_F(PerformActionTest, ChecksAndDeletionsAreRefusedWhileACheckRuns) {
    AddWorkAndHome();
    AddAccount("Spare");
    engine.Config.Account(engine.Config.IdAt(3)).Enabled = false;
    Deliver(fake, "w1");
    bool inside = false;
    fake.OnCall = [&](const std::string& call) {
        if (call != "CONNECT" || inside) return;
        inside = true;
        // Spam waits in two accounts: one notice all the same.
        engine.Config.Account(engine.Config.IdAt(2)).Mail.Add().Spam = true;
        engine.Config.Account(engine.Config.IdAt(3)).Mail.Add().Spam = true;
        for (int code : {3, 12, 14})
            PerformAction(engine, code);
    };
    PerformAction(engine, 3);
    ASSERT_TRUE(inside);
    EXPECT_EQ(Connects(fake), 1);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count(), 1u);
    ASSERT_EQ(host.Balloons.size(), 2u);
    EXPECT_EQ(host.Balloons[0].Text, "Error: Still Busy Checking");
    EXPECT_EQ(host.Balloons[1].Text, "Error: Still Busy Checking");
}

// A check started while a deletion holds the connection would cut it off: refused.
TEST_F(PerformActionTest, ChecksAreRefusedWhileMessagesAreDeleted) {
    AddAccount("Work");
    Deliver(fake, "w1", kSpammer);
    Deliver(fake, "w2");
    PerformAction(engine, 3);
    fake.Calls.clear();
    fake.OnCall = [&](const std::string& call) {
        if (call.rfind("DELE", 0) != 0) return;
        for (int code : {3, 5, 7, 14})
            PerformAction(engine, code);
    };
    PerformAction(engine, 12);
    ASSERT_EQ(fake.Mailbox.size(), 1u);
    EXPECT_EQ(fake.Mailbox[0].Uid, "w2");
    // One connection for the deletion, one for the check after it.
    EXPECT_EQ(Connects(fake), 2);
    ASSERT_EQ(host.Balloons.size(), 4u);
    for (const auto& balloon : host.Balloons)
        EXPECT_EQ(balloon.Text, "Still busy deleting other messages.");
}

TEST_F(PerformActionTest, MarkViewedMarksEveryAccountAndClosesTheInfoWindow) {
    AddWorkAndHome();
    AddAccount("Empty");
    engine.Config.Account(engine.Config.IdAt(3)).Enabled = false;
    engine.Config.Account(engine.Config.IdAt(3)).ViewedMsgIDs = {"<kept@example.com>"};
    Deliver(fake, "w1");
    Deliver(fake, "w2");
    Deliver(homeServer, "h1");
    PerformAction(engine, 3);
    const std::vector<std::string> held = {
        engine.Config.Account(engine.Config.IdAt(1)).Mail.Items(0).MsgID,
        engine.Config.Account(engine.Config.IdAt(1)).Mail.Items(1).MsgID};
    engine.Config.Account(engine.Config.IdAt(1)).ViewedMsgIDs = {"<gone@example.com>", held[0]};
    host.Visible = true;
    host.Shown = 2;
    const int refreshes = host.TrayRefreshes;

    PerformAction(engine, 13);
    for (int n = 1; n <= 2; ++n)
        for (const TMailItem& item : engine.Config.Account(engine.Config.IdAt(n)).Mail)
            EXPECT_TRUE(item.Viewed) << item.MsgID;
    // The viewed list holds what is held, no more; an account without mail keeps its list.
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).ViewedMsgIDs, held);
    EXPECT_EQ(
        engine.Config.Account(engine.Config.IdAt(2)).ViewedMsgIDs,
        std::vector<std::string>{engine.Config.Account(engine.Config.IdAt(2)).Mail.Items(0).MsgID});
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(3)).ViewedMsgIDs,
              std::vector<std::string>{"<kept@example.com>"});
    EXPECT_GT(host.TrayRefreshes, refreshes);
    EXPECT_EQ(host.WindowCalls, Calls{"CloseMailInfo"});
    EXPECT_EQ(host.RefreshedLists.back(), 2);

    // Hidden in the tray: no list to refresh.
    host.Visible = false;
    host.RefreshedLists.clear();
    PerformAction(engine, 13);
    EXPECT_TRUE(host.RefreshedLists.empty());
}

} // namespace
} // namespace qm
