// What the user can do while a check waits: the host's ProcessEvents performs the user's
// action in the middle of the check, as the window's event loop would.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "filtering/uAccountRules.h"
#include "filtering/uLists.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm {
namespace {

using test::TFakeProtocol;

class Reentry : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        engine.Filter.Lists.AllowList = {"*"};
        for (const char* uid : {"u1", "u2", "u3"})
            fake.Mailbox.push_back(
                {uid, TFakeProtocol::MakeMessage("Bob <bob@example.com>", uid, uid)});
    }
    // Runs action at the pump that follows the first retrieved message.
    void DuringTheCheck(std::function<void()> action) {
        host.OnProcessEvents = [this, action, done = false]() mutable {
            if (done || fake.Calls.empty() || fake.Calls.back().rfind("UIDL 1", 0) != 0) return;
            done = true;
            action();
        };
    }
};

// The user's commands that change the accounts, the lists or the rules are refused while a
// check runs, with a reason, and the check goes on undisturbed.
TEST_F(Reentry, ChangesAreRefusedWhileACheckRuns) {
    std::vector<std::string> refusals;
    auto attempt = [&](const std::function<void()>& change) {
        try {
            change();
        } catch (const EBusy& refusal) {
            refusals.push_back(refusal.what());
        }
    };
    DuringTheCheck([&] {
        attempt([&] { AddNewAccount(engine.Config); });
        attempt([&] { DeleteAccountAndRenumberRules(engine.Filter, engine.Config.IdAt(1)); });
        attempt([&] { MoveAccountAndRenumberRules(engine.Filter, engine.Config.IdAt(1), 1); });
        attempt([&] { RenameAccount(engine.Config, engine.Config.IdAt(1), "Home"); });
        attempt([&] { AddSendersToList(engine.Filter, true, {"bob@example.com"}); });
    });
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(3));
    ASSERT_EQ(refusals.size(), 5u);
    EXPECT_EQ(refusals[0], "Cannot add an account while an account is being checked. Try again "
                           "when the check has ended.");
    EXPECT_EQ(engine.Config.AccountCount(), 1);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Name, "Work");
    EXPECT_TRUE(engine.Filter.Lists.BlockList.empty());
    EXPECT_TRUE(engine.Env.Run.Idle());

    // Once the check has ended the same change goes through.
    EXPECT_NO_THROW(AddNewAccount(engine.Config));
    EXPECT_EQ(engine.Config.AccountCount(), 2);
}

// Even a change that gets past those rules (the collection itself, grown until it moves
// and with the checked account taken out) leaves the running check working on its own
// account: under AddressSanitizer a dangling account would be a use after free.
TEST_F(Reentry, TheRunningCheckKeepsItsAccountWhateverHappensToTheList) {
    const TAccountId checked = engine.Config.Account(engine.Config.IdAt(1)).Id;
    std::shared_ptr<TAccountItem> kept;
    DuringTheCheck([&] {
        for (int i = 0; i < 100; ++i)
            engine.Config.Accounts.Add().Name = "added " + std::to_string(i);
        kept = engine.Config.Accounts.Hold(0);
        engine.Config.Accounts.Delete(0);
    });
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(3));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Id, checked);
    EXPECT_EQ(kept->Mail.Count(), 3u);
    EXPECT_EQ(kept->LastMsgIDs.size(), 3u);
    EXPECT_EQ(kept->Status.rfind("Quick Checked: ", 0), 0u) << kept->Status;
    EXPECT_EQ(engine.Config.Accounts.Find(checked), nullptr);
    EXPECT_EQ(engine.Config.AccountCount(), 100);
    EXPECT_TRUE(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count() == 0);
}

// The check that follows a check's deletions runs inside it and ends only itself: the outer
// check is still running until its own end, so nothing else starts on the connection.
TEST_F(Reentry, TheRecheckAfterDeletionsDoesNotEndTheOuterCheck) {
    engine.Filter.Lists.BlockList = {"bob@example.com"};
    engine.Filter.Lists.AllowList.clear();
    std::vector<bool> checkingAtProgressEnd;
    host.OnShowProgress = [&](bool visible) {
        if (!visible) checkingAtProgressEnd.push_back(engine.Env.Run.Checking());
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "CONNECT"),
              3); // check, delete, re-check
    EXPECT_EQ(checkingAtProgressEnd, (std::vector<bool>{true, true}));
    EXPECT_TRUE(engine.Env.Run.Idle());
}

// Stop ends the running check; a check asked for in the same pump, before the stopped one
// has ended, is refused instead of starting on the connection the stopped one still holds.
TEST_F(Reentry, ACheckAfterStopWaitsForTheStoppedOneToEnd) {
    std::optional<TCheckOutcome> inner;
    DuringTheCheck([&] {
        StopChecking(engine.Config);
        inner = CheckAccount(engine, engine.Config.IdAt(1), true);
    });
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, kCheckNotRun);
    EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "CONNECT"), 1);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Status.rfind("User Aborted.", 0), 0u)
        << engine.Config.Account(engine.Config.IdAt(1)).Status;
    EXPECT_TRUE(engine.Env.Run.Idle());
}

} // namespace
} // namespace qm
