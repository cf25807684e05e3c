// An account from an options file written before connection security existed sends its
// password over TLS or not at all, and a password that does go out in plain text is named as
// such by the check and the account test.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TScriptedServer.h"
#include "support/TSmtpCatcher.h"
#include "support/TSmtpSink.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace qm {
namespace {

// The account's section as an older program wrote it: without Security and SMTPSecurity.
void ForgetSecurity(const std::string& data) {
    const std::string path = data + "/Quillmarsh.ini";
    const std::string options = test::TTempFolder::ReadPath(path);
    const std::string older =
        std::regex_replace(options, std::regex("(^|\n)(SMTP)?Security=[^\r\n]*\r?(?=\n)"), "");
    ASSERT_NE(older, options);
    ASSERT_EQ(older.find("Security="), std::string::npos) << older;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << older;
}

// Needs no sandbox: the server that does not offer STARTTLS is a scripted one, as a
// network attacker who strips it would be (STLS refused as an unknown command).
TEST(OlderAccount, ServerWithoutStartTlsGetsNoPasswordAndTheRefusalSaysHowToAllowIt) {
    test::TTempFolder folder;
    const std::string data = folder.Path() + "data";
    std::filesystem::create_directory(data);
    test::TScriptedServer server{{test::Send, "+OK ready"},
                                 {test::Expect, "STLS"},
                                 {test::Send, "-ERR unknown command"},
                                 {test::ExpectClosed}};
    auto added = test::RunCli(folder.Path() + "share",
                              data + " account add --name Old --server 127.0.0.1 --port " +
                                  std::to_string(server.Port()) + " --login ann --security 0",
                              "secret");
    ASSERT_EQ(added.Status, 0) << added.Output;
    ForgetSecurity(data);

    auto checked = test::RunCli(folder.Path() + "share", data + " check");
    server.ExpectFinished();
    const std::vector<std::string> received = server.Received();
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const std::string& line) {
        return line.starts_with("USER") || line.starts_with("PASS");
    })) << "the login went out in plain text";
    EXPECT_NE(checked.Status, 0) << checked.Output;
    EXPECT_NE(checked.Output.find("does not offer STARTTLS"), std::string::npos) << checked.Output;
    EXPECT_NE(checked.Output.find("account edit 1 --security 1\n"), std::string::npos)
        << checked.Output;
}

class OlderAccountE2E : public test::TCliSandboxTest {};

TEST_F(OlderAccountE2E, UsesStartTlsAndAPasswordSentInPlainTextIsNamed) {
    ASSERT_EQ(Run("account add --name Old --server localhost --port " +
                      std::to_string(sandbox->Pop3Port()) + " --login ann --security 0",
                  sandbox->Password("ann"))
                  .Status,
              0);
    ForgetSecurity(Data());
    auto shown = Run("account list");
    EXPECT_NE(shown.Output.find("STARTTLS required"), std::string::npos) << shown.Output;

    auto overTls = Run("check --debug");
    EXPECT_EQ(overTls.Status, 0) << overTls.Output;
    EXPECT_NE(overTls.Output.find("POP3 C: STLS"), std::string::npos) << overTls.Output;
    EXPECT_EQ(overTls.Output.find("without encryption"), std::string::npos) << overTls.Output;

    // Plain text allowed knowingly: the password goes out, and both say so.
    ASSERT_EQ(Run("account edit 1 --security 0").Status, 0);
    auto plain = Run("check");
    EXPECT_EQ(plain.Status, 0) << plain.Output;
    EXPECT_NE(plain.Output.find("password sent without encryption"), std::string::npos)
        << plain.Output;
    auto tested = Run("account test 1");
    EXPECT_EQ(tested.Status, 0) << tested.Output;
    EXPECT_NE(tested.Output.find("the password was sent without encryption"), std::string::npos)
        << tested.Output;
    EXPECT_NE(tested.Output.find("account edit 1 --security 2\n"), std::string::npos)
        << tested.Output;

    // An outgoing server without STARTTLS, which the account requires: the test names the
    // setting that allows plain text, and nothing goes out.
    test::TSmtpCatcher plainSmtp;
    ASSERT_EQ(Run("account edit 1 --security 2 --smtp-server 127.0.0.1 --smtp-port " +
                  std::to_string(plainSmtp.Port()) + " --smtp-security 2")
                  .Status,
              0);
    auto smtpTested = Run("account test 1");
    EXPECT_NE(smtpTested.Status, 0) << smtpTested.Output;
    EXPECT_NE(smtpTested.Output.find("does not offer STARTTLS"), std::string::npos)
        << smtpTested.Output;
    EXPECT_NE(smtpTested.Output.find("account edit 1 --smtp-security 1\n"), std::string::npos)
        << smtpTested.Output;
}

// Challenges that log in to an outgoing server which offers no STARTTLS, with security 1:
// the login goes out in plain text, and the check's status says so.
TEST_F(OlderAccountE2E, AChallengeLoginWithoutTlsIsNamedInTheStatus) {
    test::TSmtpSink smtp(true);
    ASSERT_EQ(test::MakeChallengingProfile(folder, sandbox->Pop3Port(), smtp.Port(),
                                           sandbox->Password("ann"), ""),
              "");
    ASSERT_EQ(Run("account edit 1 --server localhost --security 2 --smtp-security 1 --smtp-auth 1")
                  .Status,
              0);
    sandbox->Deliver("ann", "From: Stranger <stranger@example.test>\r\nTo: ann@localhost\r\n"
                            "Subject: Offer\r\nMessage-ID: <plain-smtp@example.test>\r\n\r\n"
                            "Buy now.\r\n");
    auto checked = Run("check");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
    EXPECT_EQ(smtp.Recipients(), std::vector<std::string>{"stranger@example.test"});
    EXPECT_NE(checked.Output.find("(SMTP password sent without encryption)"), std::string::npos)
        << checked.Output;
    EXPECT_EQ(checked.Output.find("(password sent without encryption)"), std::string::npos)
        << checked.Output;
}

} // namespace
} // namespace qm
