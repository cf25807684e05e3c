// Challenges sent through a real SMTP server (the sandbox's): plain and STARTTLS, with and
// without authentication, several over one connection, and addresses that try to add a
// recipient.
#include "checking/uEngine.h"
#include "core/uSmtp.h"
#include "filtering/uAutorespond.h"
#include "filtering/uCheckRun.h"

#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qm {
namespace {

class RealSmtp : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Options.TimeOut = 20;
        SetAutorespondDefaults(engine->Autorespond);
        engine->Autorespond.AutorespondID = "4711-e2e";
        TAccountItem& account = engine->Accounts.Add();
        account.Name = "Ann";
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
        account.Server = sandbox->Host();
        account.SMTPServer = sandbox->Host();
        account.SMTPPort = sandbox->SmtpPort();
        account.SMTPSecurity = 2;
        run = std::make_unique<TCheckRun>(*engine, engine->Accounts.Hold(0), false);
        run->Message.MsgId = "<junked-1@example.com>";
    }
    void TearDown() override {
        if (run) EndChallenges(*run);
        run.reset();
        TSandboxTest::TearDown();
    }
    TAccountItem& Ann() { return engine->Account(1); }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TCheckRun> run; // the check the challenges are sent from
};

struct TSecurityCase {
    const char* name;
    int security;
    int auth;
    bool goodPassword;
    bool delivered;
};
const TSecurityCase kSecurityCases[] = {
    {"Plain", 0, 0, true, true},
    {"StartTlsWhenOffered", 1, 0, true, true},
    {"StartTlsRequiredWithMailLogin", 2, 1, true, true},
    {"StartTlsRequiredWithOwnLogin", 2, 2, true, true},
    {"WrongPassword", 2, 2, false, false},
};

class ChallengeSecurity : public RealSmtp, public ::testing::WithParamInterface<TSecurityCase> {};

TEST_P(ChallengeSecurity, ArrivesWithTheIdAndTheAutoReplyHeaders) {
    const TSecurityCase& c = GetParam();
    Ann().SMTPSecurity = c.security;
    Ann().SMTPAuth = c.auth;
    Ann().SMTPLogin = "carol";
    Ann().SMTPPassword = c.goodPassword ? sandbox->Password("carol") : "wrong";
    SendChallenge(*run, "bob@localhost");
    EndChallenges(*run);

    const std::vector<std::string> messages = sandbox->Messages("bob");
    ASSERT_EQ(messages.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) return;
    const std::string& text = messages[0];
    for (const char* expected :
         {"Return-Path: <ann@localhost>\n", "From: Ann <ann@localhost>\n", "To: bob@localhost\n",
          "Subject: You have been processed by Ann's Filter Email, please reply.\n",
          "Auto-Submitted: auto-replied\n", "Precedence: bulk\n",
          "In-Reply-To: <junked-1@example.com>\n", "References: <junked-1@example.com>\n",
          "Number to respond with as subject: 4711-e2e\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Smtp, ChallengeSecurity, ::testing::ValuesIn(kSecurityCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RealSmtp, AnUntrustedCertificateSendsNothing) {
    unsetenv("SSL_CERT_FILE");
    Ann().SMTPAuth = 1;
    SendChallenge(*run, "bob@localhost");
    EndChallenges(*run);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);
}

TEST_F(RealSmtp, ChallengesOfOneCheckShareOneConnection) {
    SendChallenge(*run, "bob@localhost");
    SendChallenge(*run, "carol@localhost");
    SendChallenge(*run, "bob@localhost");
    ASSERT_NE(run->ChallengeSession, nullptr);
    EXPECT_EQ(run->ChallengeSession->ConnectionsOpened(), 1);
    EndChallenges(*run);
    EXPECT_EQ(sandbox->MessageCount("bob"), 2u);
    EXPECT_EQ(sandbox->MessageCount("carol"), 1u);
}

// A sender address that carries a line break must never become a second SMTP command,
// neither through the challenge nor through the sender underneath it.
TEST_F(RealSmtp, ALineBreakInTheSenderReachesNobody) {
    const std::string hostile[] = {
        "bob@localhost\r\nRCPT TO:<carol@localhost>",
        "bob@localhost>\r\nRCPT TO:<carol@localhost",
        "bob@localhost\nRCPT TO:<carol@localhost>",
        "bob@localhost\r\nDATA\r\nSubject: smuggled\r\n\r\nhi\r\n.\r\nQUIT",
    };
    for (const std::string& sender : hostile)
        SendChallenge(*run, sender);
    TSmtpSession session(nullptr, 20000);
    TSmtpServer server = AccountSmtpServer(Ann());
    for (const std::string& sender : hostile)
        EXPECT_THROW(session.Send(server, "ann@localhost", sender, "Subject: x\r\n\r\nx\r\n"),
                     std::runtime_error);
    session.Close();
    EndChallenges(*run);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);
    EXPECT_EQ(sandbox->MessageCount("carol"), 0u);
}

} // namespace
} // namespace qm
