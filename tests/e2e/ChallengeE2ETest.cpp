// Challenges sent through a real SMTP server (the sandbox's): plain and STARTTLS, with and
// without authentication, several over one connection, and addresses that try to add a
// recipient.
#include "checking/uCheckCycle.h"
#include "checking/uEngine.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uSmtp.h"
#include "filtering/uAutorespond.h"
#include "filtering/uCheckRun.h"

#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qm {
namespace {

// Fixture: an engine with a 20 TimeOut, the autoresponder defaults with a fixed ID that the
// challenge body can be searched for, one account whose SMTP server is the sandbox's, and a check
// run for that account carrying a fixed Message-ID that each challenge must answer.
class RealSmtp : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Config.Options.TimeOut = 20;
        SetAutorespondDefaults(engine->Filter.Autorespond);
        engine->Filter.Autorespond.AutorespondID = "4711-e2e";
        TAccountItem& account = engine->Config.Accounts.Add();
        account.Name = "Ann";
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
        account.Server = sandbox->Host();
        account.SMTPServer = sandbox->Host();
        account.SMTPPort = sandbox->SmtpPort();
        account.SMTPSecurity = 2;
        // Hold(0) takes the first account in the list, the one just added; Ann() reaches the same
        // account through the id at position 1.
        run = std::make_unique<TCheckRun>(engine->Filter, engine->Config.Accounts.Hold(0), false);
        run->Message.MsgId = "<junked-1@example.com>";
    }
    // Most tests have already called EndChallenges, so this second call must be harmless; it runs
    // before run is destroyed and before the sandbox is torn down.
    void TearDown() override {
        if (run) EndChallenges(*run);
        run.reset();
        TSandboxTest::TearDown();
    }
    TAccountItem& Ann() { return engine->Config.Account(engine->Config.IdAt(1)); }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TCheckRun> run; // the check the challenges are sent from
};

// security and auth go into SMTPSecurity and SMTPAuth; goodPassword picks carol's real password or
// "wrong"; delivered says whether bob gets exactly one message or none.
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
    {"StartTlsWhenOfferedWithLogin", 1, 2, true, true},
    {"StartTlsRequiredWithMailLogin", 2, 1, true, true},
    {"StartTlsRequiredWithOwnLogin", 2, 2, true, true},
    {"WrongPassword", 2, 2, false, false},
};

class ChallengeSecurity : public RealSmtp, public ::testing::WithParamInterface<TSecurityCase> {};

TEST_P(ChallengeSecurity, ArrivesWithTheIdAndTheAutoReplyHeaders) {
    const TSecurityCase& c = GetParam();
    Ann().SMTPSecurity = c.security;
    Ann().SMTPAuth = c.auth;
    // The SMTP login is carol's while the account and sender stay ann's, so only the From side
    // shows ann.
    Ann().SMTPLogin = "carol";
    Ann().SMTPPassword = c.goodPassword ? sandbox->Password("carol") : "wrong";
    SendChallenge(*run, "bob@localhost");
    // Delivery is checked only after EndChallenges, since the run may still hold the send open
    // until then.
    EndChallenges(*run);
    // The server offers STARTTLS: no login goes out without it.
    EXPECT_FALSE(Ann().SmtpPasswordInClear);

    const std::vector<std::string> messages = sandbox->Messages("bob");
    ASSERT_EQ(messages.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) return;
    const std::string& text = messages[0];
    // The stored mailbox text uses bare \n line endings, so every expected header ends in \n
    // rather than \r\n.
    for (const char* expected :
         {"Return-Path: <ann@localhost>\n", "From: Ann <ann@localhost>\n", "To: bob@localhost\n",
          "Subject: You have been processed by Ann's Filter Email, please reply.\n",
          "Auto-Submitted: auto-replied\n", "Precedence: bulk\n",
          "In-Reply-To: <junked-1@example.com>\n", "References: <junked-1@example.com>\n",
          "Subject of your reply, exactly: 4711-e2e\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

// The name lambda gives each instance its case name, as in
// Smtp/ChallengeSecurity.ArrivesWithTheIdAndTheAutoReplyHeaders/Plain.
INSTANTIATE_TEST_SUITE_P(Smtp, ChallengeSecurity, ::testing::ValuesIn(kSecurityCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RealSmtp, AnUntrustedCertificateSendsNothing) {
    // Without SSL_CERT_FILE no authority vouches for the sandbox certificate, so the send must
    // fail before anything reaches bob.
    unsetenv("SSL_CERT_FILE");
    Ann().SMTPAuth = 1;
    SendChallenge(*run, "bob@localhost");
    EndChallenges(*run);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);
}

// A self-signed certificate refused: the failure carries its fingerprint, and the account
// keeps it for the advice; pinned with --smtp-cert-pin it is accepted.
TEST_F(RealSmtp, APinnedCertificateIsAcceptedAndARefusedOneNamed) {
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_FILE");
    Ann().SMTPAuth = 1;
    EXPECT_FALSE(SendChallenge(*run, "bob@localhost"));
    EndChallenges(*run);
    // The refused certificate's fingerprint is kept on the account, 64 characters long, and must
    // also appear in the run's challenge error.
    const std::string fingerprint = Ann().RefusedSmtpCertificate;
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_NE(run->State.ChallengeError.find(fingerprint), std::string::npos)
        << run->State.ChallengeError;
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);

    // The pin here is the ungrouped 64-character form taken straight from the account.
    Ann().SMTPCertPin = fingerprint;
    EXPECT_TRUE(SendChallenge(*run, "bob@localhost"));
    EndChallenges(*run);
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);

    // A pin of another certificate does not stand in for this one.
    Ann().SMTPCertPin = std::string(64, 'a');
    EXPECT_FALSE(SendChallenge(*run, "bob@localhost"));
    EndChallenges(*run);
    // The trust file is restored before the last expectation; bob's count stays at the one message
    // the correct pin let through.
    setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);
}

// All three sends happen before EndChallenges; one opened connection shows the session is reused
// across recipients, and bob's two challenges in one run are both delivered, not merged.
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
    // Each address is followed by CR, LF or CRLF, some close the angle bracket early, and the last
    // carries a whole DATA block and QUIT.
    const std::string hostile[] = {
        "bob@localhost\r\nRCPT TO:<carol@localhost>",
        "bob@localhost>\r\nRCPT TO:<carol@localhost",
        "bob@localhost\nRCPT TO:<carol@localhost>",
        "bob@localhost\r\nDATA\r\nSubject: smuggled\r\n\r\nhi\r\n.\r\nQUIT",
    };
    for (const std::string& sender : hostile)
        SendChallenge(*run, sender);
    // A session used directly, beneath the challenge code, against the same server the account
    // would use.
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

// Whole checks whose challenges meet the real SMTP server down, busy (4xx) and refusing
// (5xx): what a temporary failure kept is sent by a later check, after the junked mail left
// the server, and exactly once; what was refused for good is not tried again.
class UnsentChallenges : public test::TSandboxTest {
protected:
    // The account gets no SMTPPort here; each test sets it, choosing between the real server and a
    // refusing port.
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Config.Options.TimeOut = 20;
        SetAutorespondDefaults(engine->Filter.Autorespond);
        TAccountItem& account = AddNewAccount(engine->Config);
        account.Name = "ann";
        account.Server = "localhost";
        account.Port = sandbox->Pop3Port();
        account.Security = 2;
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
        account.SMTPServer = "localhost";
        account.SMTPSecurity = 2;
        account.SMTPAuth = 1;
        BindProtocol(engine->Config, engine->Config.Account(engine->Config.IdAt(1)));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload makes a missing file no error; removing it keeps a failed test
        // from leaving bob busy for the next one.
        if (sandbox) std::filesystem::remove(BusyFile("bob"), ignored);
        TSandboxTest::TearDown();
    }
    // A file named tempfail next to the user's maildir; the busy case writes it to make the server
    // answer bob's deliveries with a temporary failure.
    std::filesystem::path BusyFile(const std::string& user) const {
        return std::filesystem::path(sandbox->Maildir(user)).parent_path() / "tempfail";
    }
    void Deliver(const std::string& from, const std::string& id) {
        sandbox->Deliver("ann", "From: " + from +
                                    "\r\nTo: ann@localhost\r\nSubject: Hi\r\n"
                                    "Message-ID: <" +
                                    id + "@example.com>\r\n\r\nHello.\r\n");
    }
    TCheckOutcome Check() { return CheckAccount(*engine, engine->Config.IdAt(1), true); }
    TAccountItem& Ann() { return engine->Config.Account(engine->Config.IdAt(1)); }
    // The ann.unsent file in the data folder exists only while a challenge is kept for a later
    // retry.
    bool UnsentListed() const {
        return std::filesystem::exists(folder.Path() + "Accounts/ann.unsent");
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
};

TEST_F(UnsentChallenges, DownThenUpAndBusyThenFreeSendOnceLater) {
    // A port bound and not listening: connections to it are refused.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
    const int closedPort = ntohs(address.sin_port);
    // Closes the socket when the test ends, even when an ASSERT returns early.
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closeBound{bound};
    struct {
        const char* name;
        bool down;
    } cases[] = {{"down", true}, {"busy", false}};
    // Each round junks one more message, so after round n JunkList holds n entries.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox->Clear("bob");
        Ann().SMTPPort = c.down ? closedPort : sandbox->SmtpPort();
        if (!c.down) std::ofstream(BusyFile("bob")) << "busy\n";
        Deliver("Bob <bob@localhost>", std::string("first-") + c.name);
        // The check still succeeds: the message is junked, the challenge is counted as not sent
        // and listed for later, and the account shows no error.
        ASSERT_EQ(Check(), CheckedHolding(0)) << Ann().Status;
        EXPECT_EQ(sandbox->MessageCount("ann"), 0u); // junked all the same
        EXPECT_EQ(Ann().JunkList.size(), static_cast<size_t>(++round));
        EXPECT_EQ(Ann().LastCheck.ChallengesNotSent, 1);
        EXPECT_FALSE(Ann().HasError) << Ann().Status;
        EXPECT_TRUE(UnsentListed());
        EXPECT_EQ(sandbox->MessageCount("bob"), 0u);

        // The server is back; the next check after the pause sends it, once.
        Ann().SMTPPort = sandbox->SmtpPort();
        std::filesystem::remove(BusyFile("bob"));
        // The fractions treat Value as days, so this adds eleven minutes, the pause before the
        // kept challenge is retried.
        clock.Value += 11.0 / 1440;
        ASSERT_EQ(Check(), CheckedHolding(0)) << Ann().Status;
        const std::vector<std::string> bobs = sandbox->Messages("bob");
        ASSERT_EQ(bobs.size(), 1u);
        EXPECT_NE(bobs[0].find("In-Reply-To: <first-" + std::string(c.name) + "@example.com>"),
                  std::string::npos)
            << bobs[0];
        EXPECT_FALSE(UnsentListed());
        // Two hours later a further check must send nothing more: bob stays at one message.
        clock.Value += 2.0 / 24;
        ASSERT_EQ(Check(), CheckedHolding(0));
        EXPECT_EQ(sandbox->MessageCount("bob"), 1u);
        clock.Value += 2; // the next round's sender is new to the interval
    }
}

// The server refuses nobody@localhost with 550, so the failure is permanent, nothing is listed as
// unsent, and a check two hours later has nothing to retry.
TEST_F(UnsentChallenges, ARefusedChallengeIsNotTriedAgain) {
    Ann().SMTPPort = sandbox->SmtpPort();
    Deliver("Nobody <nobody@localhost>", "refused");
    ASSERT_EQ(Check(), CheckedHolding(0)) << Ann().Status;
    ASSERT_EQ(Ann().LastCheck.ChallengesFailed.size(), 1u);
    EXPECT_TRUE(Ann().LastCheck.ChallengesFailed[0].Permanent);
    EXPECT_NE(Ann().LastCheck.ChallengesFailed[0].Reason.find("550"), std::string::npos);
    EXPECT_FALSE(UnsentListed());
    clock.Value += 2.0 / 24;
    ASSERT_EQ(Check(), CheckedHolding(0));
    EXPECT_EQ(Ann().LastCheck.ChallengesNotSent, 0);
}

} // namespace
} // namespace qm
