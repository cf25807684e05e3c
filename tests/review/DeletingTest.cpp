// Deleting from the server with the identifier comparison, spam deletion and the Delete
// command on review rows, against an in-memory mailbox.
#include "review/uDeleting.h"

#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "core/uFiles.h"
#include "filtering/uJunkStore.h"

#include "support/TFakeAccountTest.h"
#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <algorithm>

namespace qm {
namespace {

using test::TFakeProtocol;

const std::string kRefusal = "Message identifiers don't match.\r\nThe Safe Delete option "
                             "prevented deletion of this message.";
const std::string kNoIdentifiers =
    "This server gives no message identifiers, so Safe Delete cannot protect a deletion "
    "there.\r\nTurn Safe Delete off to delete messages on this server.";

class Deleting : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        // Known senders: the filtering leaves their mail on the server.
        engine.Filter.Lists.AllowList = {"*@example.com"};
    }
    // Puts messages u1..uN on the server and checks the account, so that each held item
    // knows its number and identifier.
    void DeliverAndCheck(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string uid = "u" + std::to_string(i);
            fake.Mailbox.push_back(
                {uid, TFakeProtocol::MakeMessage("Bob <bob@example.com>", "s" + uid, uid)});
        }
        ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true),
                  CheckedHolding(static_cast<size_t>(count)));
        fake.Calls.clear();
    }
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    std::vector<std::string> ServerUids() const {
        std::vector<std::string> uids;
        for (const auto& message : fake.Mailbox)
            uids.push_back(message.Uid);
        return uids;
    }
    bool Called(const std::string& call) const {
        return std::find(fake.Calls.begin(), fake.Calls.end(), call) != fake.Calls.end();
    }
};

using Uids = std::vector<std::string>;

TDeleteRow ServerRow(int32_t msgNum, const std::string& from = "",
                     const std::string& subject = "") {
    TDeleteRow row;
    row.MsgNum = msgNum;
    row.From = from;
    row.Subject = subject;
    return row;
}

TEST_F(Deleting, MessageIsDeletedOnlyWhenItsIdentifierStillMatches) {
    struct TCase {
        const char* name;
        bool safeDelete;
        bool uidlSupported;
        bool otherClientRemovedFirst; // numbers shifted since the check
        Uids serverAfter;
        bool deleted;
        const std::string& refusal = kRefusal;
    };
    const TCase cases[] = {
        {"unchanged", true, true, false, {"u1", "u2", "u4"}, true},
        {"shifted, compared", true, true, true, {"u2", "u3", "u4"}, false},
        {"shifted, SafeDelete off", false, true, true, {"u2", "u3"}, true},
        // Safe Delete cannot protect a deletion there, and says so.
        {"server without identifiers",
         true,
         false,
         false,
         {"u1", "u2", "u3", "u4"},
         false,
         kNoIdentifiers},
        {"server without identifiers, SafeDelete off", false, false, true, {"u2", "u3"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Mailbox.clear();
        DeliverAndCheck(4);
        engine.Config.Options.SafeDelete = c.safeDelete;
        Work().UIDLSupported = c.uidlSupported;
        Work().HasError = false;
        if (c.otherClientRemovedFirst) fake.Mailbox.erase(fake.Mailbox.begin());

        EXPECT_EQ(DeleteOneMessage(engine, engine.Config.IdAt(1), 3, ""), c.deleted);
        EXPECT_EQ(ServerUids(), c.serverAfter);
        EXPECT_EQ(Called("UIDL 3"), c.safeDelete && c.uidlSupported);
        EXPECT_EQ(fake.Calls.back(), "QUIT");
        EXPECT_TRUE(engine.Env.Run.Idle());
        if (c.deleted) {
            EXPECT_EQ(Work().Status, "1 message deleted.");
            EXPECT_FALSE(Work().HasError);
        } else {
            EXPECT_TRUE(Work().HasError);
            EXPECT_EQ(Work().Status.rfind("Error: " + c.refusal, 0), 0u) << Work().Status;
        }
    }
}

// Without identifiers from the server only the user's deletions are refused: the check
// cycle still removes the junked messages it has stored.
TEST_F(Deleting, CheckCycleStillDeletesOnAServerWithoutIdentifiers) {
    fake.RefuseUIDL = true;
    DeliverAndCheck(3);
    EXPECT_FALSE(Work().UIDLSupported);
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {2}), 1);
    EXPECT_EQ(ServerUids(), (Uids{"u1", "u3"}));
    host.Visible = true;
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {1}, /*byUser=*/true), 0);
    EXPECT_EQ(ServerUids(), (Uids{"u1", "u3"}));
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_EQ(host.Errors[0].second, "Error:\r\n\r\n" + kNoIdentifiers);
}

// Messages that share one identifier cannot be told apart: Safe Delete lets none of them go,
// although the identifier still matches.
TEST_F(Deleting, RepeatedIdentifierNeverLetsADeletionThrough) {
    DeliverAndCheck(3);
    fake.Mailbox[1].Uid = "u1";
    Work().Mail.Items(1).UID = "u1";
    EXPECT_FALSE(DeleteOneMessage(engine, engine.Config.IdAt(1), 2, ""));
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {1, 2, 3}), 1);
    EXPECT_EQ(ServerUids(), (Uids{"u1", "u1"}));
    EXPECT_NE(host.Errors.size() + host.Balloons.size(), 0u);
    EXPECT_TRUE(Work().HasError);
}

// A deletion counts only once the server confirms it at the end of the session.
TEST_F(Deleting, UnconfirmedDeletionIsAnError) {
    DeliverAndCheck(2);
    fake.QuitError = "-ERR some messages not removed";
    EXPECT_THROW(DeleteOneMessage(engine, engine.Config.IdAt(1), 1, ""), ENetworkError);
    EXPECT_THROW(DeleteMessages(engine, engine.Config.IdAt(1), {1, 2}), ENetworkError);
    EXPECT_EQ(ServerUids(), (Uids{"u1", "u2"}));
    EXPECT_EQ(Work().Status.find("deleted."), std::string::npos) << Work().Status;
    EXPECT_TRUE(engine.Env.Run.Idle());

    // Through the Delete command it is a deletion error naming the server's text.
    host.Visible = true;
    DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(1)});
    EXPECT_TRUE(Work().HasError);
    EXPECT_NE(Work().Status.find("some messages not removed"), std::string::npos) << Work().Status;
}

TEST_F(Deleting, IdentifiersThatIdentifyNothingNeverLetADeletionThrough) {
    struct TCase {
        const char* name;
        std::string serverUid;
        std::string expectedUid;
        int32_t msgNum;
    };
    const TCase cases[] = {
        {"empty identifier on both sides", "", "", 1},
        {"failure placeholders on both sides", "Error7", "Error7", 1},
        {"no held message with that number", "u1", "", 9},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Work().HasError = false;
        fake.Mailbox = {{c.serverUid, TFakeProtocol::MakeMessage("a@example.com", "x", "id")}};
        if (c.expectedUid.empty() && c.msgNum == 1) {
            Work().Mail.Clear();
            TMailItem& held = Work().Mail.Add();
            held.MsgNum = 1;
            held.UID = c.serverUid;
        }
        EXPECT_FALSE(DeleteOneMessage(engine, engine.Config.IdAt(1), c.msgNum, c.expectedUid));
        EXPECT_EQ(fake.Mailbox.size(), 1u);
        EXPECT_TRUE(Work().HasError);
    }
}

TEST_F(Deleting, RefusalIsToldAsTheWindowAllows) {
    DeliverAndCheck(2);
    fake.Mailbox.erase(fake.Mailbox.begin());

    host.Visible = true;
    DeleteOneMessage(engine, engine.Config.IdAt(1), 1, "");
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_EQ(host.Errors[0].second, "Error:\r\n\r\n" + kRefusal);

    host.Visible = false;
    DeleteOneMessage(engine, engine.Config.IdAt(1), 1, "");
    ASSERT_EQ(host.Balloons.size(), 1u);
    EXPECT_EQ(host.Balloons[0].Text, kRefusal);
    EXPECT_EQ(host.Balloons[0].Icon, TBalloonIcon::Error);

    engine.Config.Options.NoError = true;
    DeleteOneMessage(engine, engine.Config.IdAt(1), 1, "");
    EXPECT_EQ(host.Errors.size() + host.Balloons.size(), 2u);
    EXPECT_TRUE(Work().HasError);
}

TEST_F(Deleting, BatchGoesOnPastARefusalAndCountsWhatWasDeleted) {
    DeliverAndCheck(5);
    fake.Mailbox[2].Uid = "replaced"; // message 3 is no longer the one that was checked
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {1, 3, 5}), 2);
    EXPECT_EQ(ServerUids(), (Uids{"u2", "replaced", "u4"}));
    EXPECT_EQ(Work().Status, "2 message(s) deleted.");
    EXPECT_TRUE(Work().HasError); // the refusal's flag stays
    EXPECT_EQ(fake.Calls.front(), "CONNECT");
    EXPECT_EQ(fake.Calls.back(), "QUIT");

    // Every message refused: the status still gives the count.
    fake.Mailbox[0].Uid = "gone";
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {1}), 0);
    EXPECT_EQ(Work().Status, "0 message(s) deleted.");
}

TEST_F(Deleting, LostConnectionEndsTheBatchWithoutFalseRefusals) {
    DeliverAndCheck(3);
    fake.OnCall = [&](const std::string& call) {
        if (call == "UIDL 2") {
            fake.IsConnected = false;
            throw ENetworkError("Connection reset by peer");
        }
    };
    EXPECT_THROW(DeleteMessages(engine, engine.Config.IdAt(1), {1, 2, 3}), ENetworkError);
    EXPECT_FALSE(Called("UIDL 3"));
    EXPECT_FALSE(Work().HasError); // no "identifiers don't match" for a dead connection
    EXPECT_TRUE(host.Errors.empty());
    EXPECT_TRUE(engine.Env.Run.Idle());
    EXPECT_EQ(fake.Calls.back(), "QUIT");
}

TEST_F(Deleting, StopEndsTheDeletionAsUserAborted) {
    DeliverAndCheck(3);
    fake.OnCall = [&](const std::string& call) {
        if (call == "DELE 1") StopChecking(engine.Config);
    };
    EXPECT_THROW(DeleteMessages(engine, engine.Config.IdAt(1), {1, 2, 3}), EUserAborted);
    EXPECT_FALSE(Called("UIDL 2"));
    EXPECT_TRUE(engine.Env.Run.Idle());

    // Through the Delete command the stop is a status, not an error box.
    fake.Calls.clear();
    host.Visible = true;
    DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(1), ServerRow(2)});
    EXPECT_EQ(Work().Status.rfind("User Aborted.", 0), 0u) << Work().Status;
    EXPECT_TRUE(Work().HasError);
    EXPECT_TRUE(host.Errors.empty());
    EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "CONNECT"), 1); // no re-check
}

TEST_F(Deleting, NoDeletionWhileTheConnectionIsInUse) {
    DeliverAndCheck(2);
    struct TCase {
        const char* name;
        bool busy, deleting, noError;
        const char* balloon; // nullptr: none
        bool previewing = false;
    };
    const TCase cases[] = {
        {"check running", true, false, false, "Error: Still Busy Checking"},
        {"deletion running", false, true, false, "Still busy deleting other messages."},
        {"deletion running, NoError", false, true, true, nullptr},
        // A preview download holds the account's connection as a deletion would.
        {"preview downloading", false, false, false,
         "Still busy downloading a message for the preview", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TRunState::TScope> running;
        if (c.busy) running.emplace(engine.Env.Run.Enter(TActivity::Checking));
        if (c.deleting) running.emplace(engine.Env.Run.Enter(TActivity::Deleting));
        if (c.previewing) running.emplace(engine.Env.Run.Enter(TActivity::Previewing));
        engine.Config.Options.NoError = c.noError;
        host.Balloons.clear();
        fake.Calls.clear();

        EXPECT_FALSE(DeleteOneMessage(engine, engine.Config.IdAt(1), 1, ""));
        DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(2)});
        EXPECT_TRUE(fake.Calls.empty());
        EXPECT_EQ(fake.Mailbox.size(), 2u);
        if (c.balloon) {
            ASSERT_EQ(host.Balloons.size(), 2u);
            EXPECT_EQ(host.Balloons[0].Text, c.balloon);
        } else {
            EXPECT_TRUE(host.Balloons.empty());
        }
        EXPECT_EQ(engine.Env.Run.Deleting(), c.deleting); // a refusal leaves the running one alone
    }
    // The check cycle deletes what it condemned while its own check is still running.
    const auto checking = engine.Env.Run.Enter(TActivity::Checking);
    EXPECT_EQ(DeleteMessages(engine, engine.Config.IdAt(1), {2}), 1);
}

TEST_F(Deleting, DeleteSpamSkipsAllowedSendersAndImportantMail) {
    const char* senders[] = {"spam@junk.biz", "pal@friends.org", "vip@junk.biz", "ham@ok.com"};
    // Blocked senders' mail is kept as spam, so the checks here delete nothing themselves.
    engine.Filter.Lists.AllowList = {"*@FRIENDS.org", "ham@ok.com"};
    engine.Filter.Lists.BlockList = {"*@junk.biz"};
    engine.Config.Options.BlackListSpam = true;
    for (int i = 0; i < 4; ++i) {
        const std::string uid = "u" + std::to_string(i + 1);
        fake.Mailbox.push_back({uid, TFakeProtocol::MakeMessage(senders[i], "s", uid)});
    }
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(4));
    for (TMailItem& item : Work().Mail)
        item.Spam = item.FromAddress != "ham@ok.com";
    Work().Mail.Items(2).Important = true;
    EXPECT_EQ(SpamToDelete(engine.Filter, engine.Config.IdAt(1)), (std::vector<int32_t>{1}));

    // Answered No: nothing happens.
    fake.Calls.clear();
    DeleteSpam(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(host.Questions.size(), 1u);
    EXPECT_EQ(host.Questions[0], "Delete Spam from Server? \r\n\r\nNumber of messages marked as "
                                 "Spam: 1\r\nThis will delete all these messages.");
    EXPECT_TRUE(fake.Calls.empty());

    host.Answers = {true};
    DeleteSpam(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(ServerUids(), (Uids{"u2", "u3", "u4"}));
    // Checked again afterwards: the held messages are those left on the server.
    EXPECT_EQ(Work().Mail.Count(), 3u);
    EXPECT_EQ(host.AccountStates.back(), std::make_pair(1, TAccountState::Normal));
}

TEST_F(Deleting, DeleteCommandRemovesJunkRowsAndServerRowsThenChecksAgain) {
    DeliverAndCheck(3);
    const TJunkEntry first =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "x@spam.biz",
                     "ann@example.com", "Hi", 0, 2);
    SaveJunkFile(engine.Filter, first, "From: x@spam.biz\r\n\r\nbody\r\n");
    const TJunkEntry second =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "y@spam.biz",
                     "ann@example.com", "Yo", 0, 3);
    SaveJunkFile(engine.Filter, second, "From: y@spam.biz\r\n\r\nbody\r\n");
    auto junkRow = [](const TJunkEntry& entry) {
        return TDeleteRow{true,
                          0,
                          entry.FromAddress,
                          entry.To,
                          entry.Subject,
                          std::to_string(entry.Size) + " KB",
                          entry.FileName,
                          {},
                          {}};
    };
    host.Shown = 1;

    // With DeleteConfirm, No ends the command; the error flag was already cleared.
    engine.Config.Options.DeleteConfirm = true;
    Work().HasError = true;
    EXPECT_EQ(
        DeleteRows(engine, engine.Config.IdAt(1), {junkRow(first), junkRow(second), ServerRow(2)}),
        TDeleteOutcome::Declined);
    ASSERT_EQ(host.Questions.size(), 1u);
    EXPECT_EQ(host.Questions[0], "Delete Messages from Server? \r\n\r\nNumber of selected "
                                 "messages: 3\r\nThis will delete all these selected messages.");
    EXPECT_EQ(Work().JunkList.size(), 2u);
    EXPECT_TRUE(fake.Calls.empty());
    EXPECT_FALSE(Work().HasError);

    host.Answers = {true};
    EXPECT_EQ(
        DeleteRows(engine, engine.Config.IdAt(1), {junkRow(first), junkRow(second), ServerRow(2)}),
        TDeleteOutcome::Deleted);
    EXPECT_TRUE(Work().JunkList.empty());
    EXPECT_FALSE(FileExists(JunkFilePath(engine.Filter, first)));
    EXPECT_FALSE(FileExists(JunkFilePath(engine.Filter, second)));
    EXPECT_EQ(ServerUids(), (Uids{"u1", "u3"}));
    EXPECT_EQ(Work().Mail.Count(), 2u); // the new check sees the deletion
    EXPECT_EQ(Work().Status, "1 message(s) deleted.");
    EXPECT_EQ(host.RefreshedLists.back(), 1);
}

TEST_F(Deleting, DeleteCommandTellsWhatItCannotDo) {
    EXPECT_EQ(DeleteRows(engine, engine.Config.IdAt(1), {}), TDeleteOutcome::NothingSelected);
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_EQ(host.Errors[0].second, "No message selected.");
    // No account's rows (no account tab): nothing happens.
    EXPECT_EQ(DeleteSelectedRows(engine, kNoAccount, {TReviewRow{}}),
              TDeleteOutcome::NothingSelected);
    EXPECT_EQ(host.Errors.size(), 1u);
    {
        const auto checking = engine.Env.Run.Enter(TActivity::Checking);
        EXPECT_EQ(DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(1)}),
                  TDeleteOutcome::Refused);
    }

    // A server that cannot compare identifiers is named in the question.
    DeliverAndCheck(1);
    engine.Config.Options.DeleteConfirm = true;
    Work().UIDLSupported = false;
    DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(1, "Bob", "s1")});
    ASSERT_EQ(host.Questions.size(), 1u);
    EXPECT_EQ(host.Questions[0], "WARNING: This account does NOT support Safe Delete.\r\n\r\n"
                                 "Delete Message from Server? \r\n\r\nFrom: Bob\r\nSubject: s1");

    // A connection failure is an account error named "Delete Error:", with no re-check.
    engine.Config.Options.DeleteConfirm = false;
    host.Visible = true;
    fake.ConnectError = "Connection refused";
    EXPECT_EQ(DeleteRows(engine, engine.Config.IdAt(1), {ServerRow(1)}), TDeleteOutcome::Failed);
    EXPECT_EQ(host.Errors.back().second, "Delete Error:\r\n\r\nConnection refused");
    EXPECT_TRUE(Work().HasError);
    EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "CONNECT"), 1);
}

// The accounts may be moved, or one deleted, while the question is open: the rows go from the
// account they were chosen in, never from the one that now has its number.
TEST_F(Deleting, RowsStayWithTheirAccountWhenTheAccountsChangeDuringTheQuestion) {
    AddAccount("Home");
    const TAccountId work = Work().Id;
    const TAccountId home = engine.Config.IdAt(2);
    const TJunkEntry workJunk =
        AddJunkEntry(engine.Filter, Work(), "x@spam.biz", "ann@example.com", "Hi", 0, 2);
    SaveJunkFile(engine.Filter, workJunk, "From: x@spam.biz\r\n\r\nbody\r\n");
    const TJunkEntry homeJunk = AddJunkEntry(engine.Filter, engine.Config.Account(home),
                                             "y@spam.biz", "bob@example.com", "Yo", 0, 3);
    SaveJunkFile(engine.Filter, homeJunk, "From: y@spam.biz\r\n\r\nbody\r\n");
    auto junkRow = [](const TJunkEntry& entry) {
        TDeleteRow row;
        row.Junk = true;
        row.From = entry.FromAddress;
        row.Subject = entry.Subject;
        row.FileName = entry.FileName;
        return row;
    };
    engine.Config.Options.DeleteConfirm = true;
    auto duringTheQuestion = [this](std::function<void()> change) {
        host.OnQuestion = [this, change] {
            host.OnQuestion = nullptr;
            change();
        };
        host.Answers = {true};
    };

    // Work moved behind Home: Work's row leaves Work's junk, and Home keeps its own.
    duringTheQuestion([this] { engine.Config.Accounts.Move(0, 1); });
    EXPECT_EQ(DeleteRows(engine, work, {junkRow(workJunk)}), TDeleteOutcome::Deleted);
    EXPECT_TRUE(engine.Config.Account(work).JunkList.empty());
    EXPECT_FALSE(FileExists(JunkFilePath(engine.Filter, workJunk)));
    EXPECT_EQ(engine.Config.Account(home).JunkList.size(), 1u);
    EXPECT_TRUE(FileExists(JunkFilePath(engine.Filter, homeJunk)));

    // Home deleted: nothing is done, to Work least of all.
    const size_t errors = host.Errors.size();
    fake.Calls.clear();
    duringTheQuestion([this] { engine.Config.Accounts.Delete(0); });
    EXPECT_EQ(DeleteRows(engine, home, {junkRow(homeJunk)}), TDeleteOutcome::NothingSelected);
    EXPECT_TRUE(FileExists(JunkFilePath(engine.Filter, homeJunk)));
    EXPECT_EQ(host.Errors.size(), errors);
    EXPECT_TRUE(fake.Calls.empty()); // no check of Work either
    EXPECT_FALSE(Work().HasError);
}

// Timers go on while the question is open, and a check then may number the messages anew:
// the rows of the list still delete the messages the user chose, never what now has their
// numbers.
TEST_F(Deleting, RowsKeepTheirMessagesWhenACheckRunsDuringTheQuestion) {
    DeliverAndCheck(4);
    engine.Config.Options.DeleteConfirm = true;
    host.Shown = 1;
    auto chosen = [](int32_t msgNum) {
        TReviewRow row; // as the list shows message msgNum
        row.Key = msgNum;
        return row;
    };
    auto checkDuringQuestion = [this](const std::function<void()>& otherClient) {
        host.OnQuestion = [this, otherClient] {
            host.OnQuestion = nullptr;
            otherClient();
            CheckAccount(engine, engine.Config.IdAt(1), true);
        };
        host.Answers = {true};
    };

    // Another client took u1: u2 and u3 are now numbers 1 and 2.
    checkDuringQuestion([this] { fake.Mailbox.erase(fake.Mailbox.begin()); });
    EXPECT_EQ(DeleteSelectedRows(engine, engine.Config.IdAt(1), {chosen(2), chosen(3)}),
              TDeleteOutcome::Deleted);
    EXPECT_EQ(ServerUids(), Uids({"u4"}));
    EXPECT_FALSE(Work().HasError);

    // The message chosen left the server and another came in under its number: nothing goes.
    checkDuringQuestion([this] {
        fake.Mailbox = {{"u5", TFakeProtocol::MakeMessage("Bob <bob@example.com>", "s5", "u5")}};
    });
    EXPECT_EQ(DeleteSelectedRows(engine, engine.Config.IdAt(1), {chosen(1)}),
              TDeleteOutcome::Deleted);
    EXPECT_EQ(ServerUids(), Uids({"u5"}));
}

// The same for Del Spam: what goes is what was counted and is spam still.
TEST_F(Deleting, DeleteSpamKeepsItsMessagesWhenACheckRunsDuringTheQuestion) {
    DeliverAndCheck(4);
    engine.Filter.Lists.AllowList.clear(); // Del Spam leaves allowed senders alone
    Work().Mail.FindByMsgNum(2)->Spam = true;
    Work().Mail.FindByMsgNum(3)->Spam = true;
    host.OnQuestion = [this] {
        host.OnQuestion = nullptr;
        fake.Mailbox.erase(fake.Mailbox.begin()); // another client took u1
        CheckAccount(engine, engine.Config.IdAt(1), true);
        Work().Mail.FindByMsgNum(3)->Spam = true; // u4, marked after the count
    };
    host.Answers = {true};
    DeleteSpam(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(ServerUids(), Uids({"u4"}));
}

} // namespace
} // namespace qm
