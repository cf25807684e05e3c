// Testing an account against a real Dovecot: what a good login reports, over plain text and
// over TLS, and what a wrong password and a closed port report; the mailbox stays as it was.
#include "checking/uAccountTest.h"
#include "checking/uEngine.h"
#include "config/uAccountStore.h"

#include "support/TChildProcess.h"
#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include "core/uTls.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>

namespace qm {
namespace {

class AccountTestE2E : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        // IsSkipped is gtest's flag for a skip raised in the base SetUp; gtest then runs no test
        // body, which is why engine may be left unset here.
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        TAccountItem& account = AddNewAccount(engine->Config);
        account.Name = "Ann";
        account.Server = "localhost";
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
    }
    // Ann looks the account up again through the config on every call, by the id at position 1,
    // the one AddNewAccount added in SetUp, so tests never keep a reference across changes.
    TAccountItem& Ann() { return engine->Config.Account(engine->Config.IdAt(1)); }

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
    const TAccountTestResult result = TestAccount(engine->Config, Ann());
    ASSERT_TRUE(result.LoggedIn) << result.Error;
    EXPECT_EQ(result.MessageCount, 2);
    // Both deliveries are 44 bytes, so this demands at least 88 octets; the server may add
    // headers, so only a lower bound is checked.
    EXPECT_GT(result.MailboxOctets, 2 * static_cast<int64_t>(message.size()) - 1);
    EXPECT_EQ(result.Uidl, "Supported");
    EXPECT_EQ(result.Top, true);
    EXPECT_EQ(result.Pipelining, true);
    // Sixty-four characters, two for each byte of a 32-byte SHA-256 digest, in the ungrouped form.
    EXPECT_EQ(result.Fingerprint.size(), 64u);
    EXPECT_FALSE(result.Greeting.empty());
    // rfind with position 0 is a starts-with test: the report must open with the greeting, then
    // the login line, then the count, in that order.
    EXPECT_EQ(result.Text.rfind(result.Greeting + "\r\nLogin OK\r\nMessage Count: 2\r\n", 0), 0u)
        << result.Text;
    EXPECT_NE(result.Text.find("TLS Certificate (SHA-256): "), std::string::npos);
    // Testing must leave both messages on the server and put none into the account's local mail
    // list.
    EXPECT_EQ(sandbox->MessageCount("ann"), 2u);
    EXPECT_EQ(Ann().Mail.Count(), 0u);
}

TEST_F(AccountTestE2E, PlainEmptyMailboxHasNoCertificateAndNoEmptyRemark) {
    Ann().Port = sandbox->Pop3Port();
    Ann().Security = 0;
    const TAccountTestResult result = TestAccount(engine->Config, Ann());
    ASSERT_TRUE(result.LoggedIn) << result.Error;
    EXPECT_EQ(result.MessageCount, 0);
    EXPECT_EQ(result.Uidl, "Supported");
    EXPECT_TRUE(result.Fingerprint.empty());
    EXPECT_EQ(result.Text.find("TLS Certificate"), std::string::npos);
}

// The same account serves both cases, and port, security and password are overwritten on each
// pass; the Idle check after each shows the engine's Run has nothing left going after a failed
// test.
TEST_F(AccountTestE2E, FailuresAreReportedWithTheirReason) {
    struct TCase {
        const char* name;
        int port;
        std::string password;
    };
    // The closed-port case keeps ann's real password, so only the port can make it fail.
    const TCase cases[] = {{"wrong password", sandbox->Pop3sPort(), "not-the-password"},
                           {"closed port", test::FreePort(), sandbox->Password("ann")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ann().Port = c.port;
        Ann().Security = 3;
        Ann().Password = c.password;
        const TAccountTestResult result = TestAccount(engine->Config, Ann());
        EXPECT_FALSE(result.LoggedIn);
        EXPECT_FALSE(result.Error.empty());
        // The error must appear in the report behind an "Error: " prefix, and no login line may
        // appear with it.
        EXPECT_NE(result.Text.find("Error: " + result.Error), std::string::npos) << result.Text;
        EXPECT_EQ(result.Text.find("Login OK"), std::string::npos);
        EXPECT_TRUE(engine->Env.Run.Idle());
    }
}

// The SHA-256 fingerprint of the sandbox's certificate, as the user would read it.
std::string SandboxFingerprint(const test::TSandbox& sandbox) {
    // Returns an empty string when the file cannot be opened or parsed, so the caller's size
    // assertion fails instead of the test crashing.
    FILE* file = std::fopen(sandbox.CertFile().c_str(), "r");
    if (!file) return {};
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate) return {};
    const std::string fingerprint = CertificateFingerprint(certificate);
    // PEM_read_X509 allocated the certificate; it is freed only after the fingerprint has been
    // taken from it.
    X509_free(certificate);
    return fingerprint;
}

// The test greets the outgoing server too: what it offers, its certificate and TLS session,
// and the login, without sending mail; a self-signed certificate is refused with its
// fingerprint unless it is pinned.
TEST_F(AccountTestE2E, ProbesTheOutgoingServerWithoutSendingMail) {
    Ann().Port = sandbox->Pop3sPort();
    Ann().Security = 3;
    Ann().SMTPServer = "localhost";
    Ann().SMTPPort = sandbox->SmtpPort();
    Ann().SMTPSecurity = 2;
    Ann().SMTPAuth = 1;
    const std::string fingerprint = SandboxFingerprint(*sandbox);
    ASSERT_EQ(fingerprint.size(), 64u);

    TAccountTestResult result = TestAccount(engine->Config, Ann());
    ASSERT_TRUE(result.LoggedIn) << result.Error;
    ASSERT_TRUE(result.Smtp.has_value());
    const TSmtpProbeResult& smtp = *result.Smtp;
    EXPECT_TRUE(smtp.Error.empty()) << smtp.Error;
    EXPECT_TRUE(smtp.StartTlsOffered);
    // Padding with spaces makes PLAIN match only as a whole word of the space-separated method
    // list.
    EXPECT_NE((" " + smtp.AuthMethods + " ").find(" PLAIN "), std::string::npos)
        << smtp.AuthMethods;
    EXPECT_EQ(smtp.Fingerprint, fingerprint);
    EXPECT_EQ(smtp.Tls.Version.rfind("TLSv1.", 0), 0u) << smtp.Tls.Version;
    EXPECT_FALSE(smtp.Tls.Cipher.empty());
    EXPECT_FALSE(smtp.Tls.Subject.empty());
    EXPECT_FALSE(smtp.Tls.NotAfter.empty());
    EXPECT_EQ(smtp.Login, "OK");
    EXPECT_FALSE(smtp.PlainTextPassword);
    EXPECT_NE(result.Text.find("Outgoing Server (SMTP): localhost:"), std::string::npos)
        << result.Text;
    EXPECT_NE(result.Text.find("SMTP Login: OK"), std::string::npos) << result.Text;

    // A wrong SMTP password: the server says so, the test goes through.
    Ann().SMTPAuth = 2;
    Ann().SMTPLogin = "ann";
    Ann().SMTPPassword = "not-the-password";
    result = TestAccount(engine->Config, Ann());
    ASSERT_TRUE(result.Smtp.has_value());
    // The login field starts with "refused: " and the server's 535 reply, yet the probe still
    // returns a result.
    EXPECT_EQ(result.Smtp->Login.rfind("refused: 535", 0), 0u) << result.Smtp->Login;

    // The certificate no authority signs: refused, with its fingerprint; pinned, accepted.
    Ann().SMTPAuth = 1;
    // The trust file is saved so it can be restored at the end of this step; unsetting it leaves
    // the sandbox certificate without an authority.
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_FILE");
    // The incoming side moves to plain POP3, so no TLS takes part on that connection while the
    // trust file is unset.
    Ann().Security = 0;
    Ann().Port = sandbox->Pop3Port();
    result = TestAccount(engine->Config, Ann());
    ASSERT_TRUE(result.Smtp.has_value());
    EXPECT_EQ(result.Smtp->RefusedCertificate, fingerprint) << result.Smtp->Error;
    EXPECT_FALSE(result.Smtp->Error.empty());
    EXPECT_TRUE(result.Smtp->Login.empty());
    // The pin is given in grouped form, so this step shows the grouped spelling is accepted too.
    Ann().SMTPCertPin = GroupedFingerprint(fingerprint);
    result = TestAccount(engine->Config, Ann());
    // Restored before the next ASSERT, which would otherwise return from the test and leave the
    // variable unset for later tests.
    setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    ASSERT_TRUE(result.Smtp.has_value());
    EXPECT_TRUE(result.Smtp->Error.empty()) << result.Smtp->Error;
    EXPECT_EQ(result.Smtp->Login, "OK");
    // No sandbox user received anything, so the probe sent no mail.
    for (const char* user : kUsers)
        EXPECT_EQ(sandbox->MessageCount(user), 0u) << user;
}

} // namespace
} // namespace qm
