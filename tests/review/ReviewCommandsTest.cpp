// Which review commands are enabled, and the Check command on an account whose tab shows it.
#include "review/uReviewCommands.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ReviewEnabling, FollowsTheSelectionTheSpamHeldAndTheRun) {
    struct TCase {
        TReviewSituation situation;
        bool preview, onRows, spam, spamMenu, stop;
        bool check = true;
    } cases[] = {
        {{0, 0, false}, false, false, false, false, false},
        {{1, 0, false}, true, true, false, true, false},
        {{3, 0, false}, false, true, false, true, false},
        {{0, 2, false}, false, false, true, true, false},
        {{2, 1, true}, false, true, true, true, true},
        // A preview download: no second preview, and no check on its connection.
        {{1, 0, false, true}, false, true, false, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.situation.SelectedRows << " selected, "
                                          << c.situation.SpamHeld << " spam");
        const TReviewEnabling e = ReviewEnabling(c.situation);
        EXPECT_EQ(e.Preview, c.preview);
        for (bool onRows :
             {e.Delete, e.AddRules, e.AddToAllowList, e.AddToBlockList, e.MarkSpam, e.UnmarkSpam})
            EXPECT_EQ(onRows, c.onRows);
        EXPECT_EQ(e.DeleteSpam, c.spam);
        EXPECT_EQ(e.SelectSpam, c.spam);
        EXPECT_EQ(e.SpamMenu, c.spamMenu);
        EXPECT_EQ(e.Stop, c.stop);
        EXPECT_EQ(e.Check, c.check);
    }
}

class CheckCommand : public test::TFakeAccountTest {};

TEST_F(CheckCommand, ChecksTheAccountShownAndKeepsAFullCheckUntilTheNext) {
    AddAccount("Work");
    AddAccount("Home");
    engine.Filter.Lists.AllowList = {"*@example.com"}; // known senders: their mail stays held
    fake.Mailbox.push_back({"u1", test::TFakeProtocol::MakeMessage("a@example.com", "Hi", "u1")});

    host.Shown = 0; // no account tab: nothing happens
    CheckShownAccount(engine, false);
    EXPECT_TRUE(host.AccountStates.empty());

    host.Shown = 2;
    CheckShownAccount(engine, true);
    ASSERT_FALSE(host.AccountStates.empty());
    EXPECT_EQ(host.AccountStates.front(), std::make_pair(2, TAccountState::Checking));
    EXPECT_EQ(host.RefreshedLists, std::vector<int>{2});
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(2)).Mail.Count(), 1u);
    EXPECT_TRUE(engine.ForceFullCheck); // the timers' checks are full ones too from now on

    // The list shown changed during the check: the tab is brought back to normal instead.
    host.RefreshedLists.clear();
    host.AccountStates.clear();
    host.OnProcessEvents = [this] { host.Shown = 1; };
    CheckShownAccount(engine, false);
    EXPECT_TRUE(host.RefreshedLists.empty());
    EXPECT_EQ(host.AccountStates.back(), std::make_pair(2, TAccountState::Normal));
    EXPECT_FALSE(engine.ForceFullCheck);
}

// The tab never stays "checking": not when the check throws, nor when the account moved or
// left meanwhile.
TEST_F(CheckCommand, TheTabIsPutBackOnEveryPath) {
    using S = std::pair<int, TAccountState>;
    AddAccount("Work");
    AddAccount("Home");
    fake.Mailbox.push_back({"u1", test::TFakeProtocol::MakeMessage("a@example.com", "Hi", "u1")});
    auto duringTheCheck = [this](std::function<void()> action) {
        host.AccountStates.clear();
        host.OnProcessEvents = [this, action] {
            const auto once = action; // this function object ends on the next line
            host.OnProcessEvents = nullptr;
            once();
        };
    };

    // Moved to the front: its tab there is put back.
    duringTheCheck([this] { engine.Config.Accounts.Move(1, 0); });
    CheckAccountInItsTab(engine, engine.Config.IdAt(2));
    EXPECT_EQ(host.AccountStates.front(), S(2, TAccountState::Checking));
    EXPECT_EQ(host.AccountStates.back(), S(1, TAccountState::Normal));
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Name, "Home");

    // A failure that is not the network's propagates, after the tab was put back.
    duringTheCheck([] { throw std::logic_error("broken"); });
    EXPECT_THROW(CheckAccountInItsTab(engine, engine.Config.IdAt(1)), std::logic_error);
    EXPECT_EQ(host.AccountStates.back(), S(1, TAccountState::Normal));

    // Removed: no tab of it is touched afterwards.
    duringTheCheck([this] { engine.Config.Accounts.Delete(0); });
    CheckAccountInItsTab(engine, engine.Config.IdAt(1));
    EXPECT_EQ(host.AccountStates, std::vector<S>{S(1, TAccountState::Checking)});
    EXPECT_EQ(engine.Config.AccountCount(), 1);

    EXPECT_THROW(CheckAccountInItsTab(engine, TAccountId{99}), std::out_of_range);
}

} // namespace
} // namespace qm
