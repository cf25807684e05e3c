// Testing an account through a protocol object in memory: read-only commands, the verdicts,
// failures reported in the result, and the refusal while a check runs.
#include "checking/uAccountTest.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class AccountTest : public test::TFakeAccountTest {
protected:
    // Adds count messages with identifiers u1, u2 and so on, each subject numbered like its
    // identifier; a count of 0 adds nothing.
    void Deliver(int count) {
        for (int i = 1; i <= count; ++i)
            fake.Mailbox.push_back(
                {"u" + std::to_string(i), "Subject: " + std::to_string(i) + "\r\n\r\nbody\r\n"});
    }
};

// The test reads the saved account; its result carries the verdicts and a Text report of
// CRLF-ended lines.
TEST_F(AccountTest, CountsAndListsWithoutChangingAnything) {
    Deliver(2);
    const int n = AddAccount("Ann");
    const TAccountTestResult result =
        TestAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(n)));
    EXPECT_TRUE(result.LoggedIn);
    EXPECT_TRUE(result.Error.empty()) << result.Error;
    EXPECT_EQ(result.MessageCount, 2);
    EXPECT_EQ(result.Uidl, "Supported");
    EXPECT_EQ(result.Text, "Login OK\r\nMessage Count: 2\r\n\r\n"
                           "Quick Checking and Safe Delete (UIDL): Supported\r\n");
    // STAT and UIDL are the only commands between connecting and QUIT, so nothing is fetched or
    // deleted and both the server's mailbox and the account's list stay as they were.
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"CONNECT", "STAT", "UIDL", "QUIT"}));
    EXPECT_EQ(fake.Mailbox.size(), 2u);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(n)).Mail.Count(), 0u);
    // The run state is idle again once the test returns.
    EXPECT_TRUE(engine.Env.Run.Idle());
}

TEST_F(AccountTest, RefusedIdentifierListIsNotSupportedAndLeavesTheAccountAlone) {
    Deliver(1);
    fake.RefuseUIDL = true;
    const int n = AddAccount("Ann");
    const TAccountTestResult result =
        TestAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(n)));
    EXPECT_EQ(result.Uidl, "NOT Supported");
    EXPECT_NE(result.Text.find("(UIDL): NOT Supported\r\n"), std::string::npos);
    // The saved account's checks are not changed by a test of settings perhaps unsaved.
    EXPECT_TRUE(engine.Config.Account(engine.Config.IdAt(n)).UIDLSupported);
}

TEST_F(AccountTest, FailedConnectionIsReportedWithItsReason) {
    fake.ConnectError = "Connection refused by mail.example.com";
    const int n = AddAccount("Ann");
    const TAccountTestResult result =
        TestAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(n)));
    EXPECT_FALSE(result.LoggedIn);
    EXPECT_EQ(result.Text, "Error: Connection refused by mail.example.com\r\n");
    // A failed test reports its reason in the result only and does not mark the saved account as
    // in error.
    EXPECT_FALSE(engine.Config.Account(engine.Config.IdAt(n)).HasError);
    EXPECT_TRUE(engine.Env.Run.Idle());
}

TEST_F(AccountTest, RefusedWhileACheckRuns) {
    const int n = AddAccount("Ann");
    // While the guard from Enter is held, the run state counts as checking, and TestAccount throws
    // EBusy before giving the fake any command.
    auto running = engine.Env.Run.Enter(TActivity::Checking);
    EXPECT_THROW(TestAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(n))), EBusy);
    EXPECT_TRUE(fake.Calls.empty());
}

} // namespace
} // namespace qm
