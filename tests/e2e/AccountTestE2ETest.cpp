// Testing an account against a real Dovecot: what a good login reports, over plain text and
// over TLS, and what a wrong password and a closed port report; the mailbox stays as it was.
#include "checking/uAccountTest.h"
#include "checking/uEngine.h"
#include "config/uAccountStore.h"

#include "support/TChildProcess.h"
#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class AccountTestE2E : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        TAccountItem& account = AddNewAccount(*engine);
        account.Name = "Ann";
        account.Server = "localhost";
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
    }
    TAccountItem& Ann() { return engine->Account(1); }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
};

TEST_F(AccountTestE2E, ImplicitTlsReportsCountSizeCapabilitiesAndCertificate) {
    const std::string message = "From: bob@localhost\r\nSubject: hi\r\n\r\nHello.\r\n";
    sandbox->Deliver("ann", message);
    sandbox->Deliver("ann", message);
    Ann().Port = sandbox->Pop3sPort();
    Ann().Security = 3;
    const TAccountTestResult result = TestAccount(*engine, Ann());
    ASSERT_TRUE(result.LoggedIn) << result.Error;
    EXPECT_EQ(result.MessageCount, 2);
    EXPECT_GT(result.MailboxOctets, 2 * static_cast<int64_t>(message.size()) - 1);
    EXPECT_EQ(result.Uidl, "Supported");
    EXPECT_EQ(result.Top, true);
    EXPECT_EQ(result.Pipelining, true);
    EXPECT_EQ(result.Fingerprint.size(), 64u);
    EXPECT_FALSE(result.Greeting.empty());
    EXPECT_EQ(result.Text.rfind(result.Greeting + "\r\nLogin OK\r\nMessage Count: 2\r\n", 0), 0u)
        << result.Text;
    EXPECT_NE(result.Text.find("TLS Certificate (SHA-256): "), std::string::npos);
    EXPECT_EQ(sandbox->MessageCount("ann"), 2u);
    EXPECT_EQ(Ann().Mail.Count(), 0u);
}

TEST_F(AccountTestE2E, PlainEmptyMailboxHasNoCertificateAndNoEmptyRemark) {
    Ann().Port = sandbox->Pop3Port();
    Ann().Security = 0;
    const TAccountTestResult result = TestAccount(*engine, Ann());
    ASSERT_TRUE(result.LoggedIn) << result.Error;
    EXPECT_EQ(result.MessageCount, 0);
    EXPECT_EQ(result.Uidl, "Supported");
    EXPECT_TRUE(result.Fingerprint.empty());
    EXPECT_EQ(result.Text.find("TLS Certificate"), std::string::npos);
}

TEST_F(AccountTestE2E, FailuresAreReportedWithTheirReason) {
    struct TCase {
        const char* name;
        int port;
        std::string password;
    };
    const TCase cases[] = {{"wrong password", sandbox->Pop3sPort(), "not-the-password"},
                           {"closed port", test::FreePort(), sandbox->Password("ann")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ann().Port = c.port;
        Ann().Security = 3;
        Ann().Password = c.password;
        const TAccountTestResult result = TestAccount(*engine, Ann());
        EXPECT_FALSE(result.LoggedIn);
        EXPECT_FALSE(result.Error.empty());
        EXPECT_NE(result.Text.find("Error: " + result.Error), std::string::npos) << result.Text;
        EXPECT_EQ(result.Text.find("Login OK"), std::string::npos);
        EXPECT_TRUE(engine->Run.Idle());
    }
}

} // namespace
} // namespace qm
