// What 'check' reports beyond the status line, against the mail sandbox: challenges the
// outgoing server refuses, a junk store that cannot be written, and text from mail that
// holds terminal control characters.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace qm {
namespace {

class CheckReport : public test::TCliSandboxTest {
protected:
    void SetUp() override {
        TCliSandboxTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(Run("account add --name Ann --server localhost --port " +
                          std::to_string(sandbox->Pop3Port()) +
                          " --login ann --security 2 --smtp-server localhost --smtp-port " +
                          std::to_string(sandbox->SmtpPort()),
                      sandbox->Password("ann"))
                      .Status,
                  0);
    }
    static std::string Mail(const std::string& from, const std::string& subject) {
        return "From: " + from + "\r\nTo: ann@localhost\r\nSubject: " + subject +
               "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(from + subject)) +
               "@example.com>\r\n\r\nHello.\r\n";
    }
};

// The sandbox's outgoing server refuses a local part that is no user with 550: that
// challenge is listed with its reason and the exit status says a retry will not help; the
// other one goes out, and both messages are junked.
TEST_F(CheckReport, RefusedChallengeShowsInJsonAndInTheExitStatus) {
    // Nothing on the server: the status line alone, no line of counts.
    auto quiet = Run("check", {}, false);
    ASSERT_EQ(quiet.Status, 0) << quiet.Output;
    EXPECT_EQ(std::count(quiet.Output.begin(), quiet.Output.end(), '\n'), 1) << quiet.Output;

    sandbox->Deliver("ann", Mail("nobody@localhost", "first"));
    sandbox->Deliver("ann", Mail("bob@localhost", "second"));
    auto checked = Run("check --json", {}, false);
    EXPECT_EQ(checked.Status, 69) << checked.Output;
    const auto account = nlohmann::json::parse(checked.Output)["accounts"][0];
    EXPECT_EQ(account["junked"], 2) << checked.Output;
    EXPECT_EQ(account["challengesSent"], 1);
    EXPECT_EQ(account["deletedAsBlocked"], 0);
    EXPECT_TRUE(account["junkStoreError"].is_null());
    ASSERT_EQ(account["challengesFailed"].size(), 1u) << checked.Output;
    EXPECT_EQ(account["challengesFailed"][0]["to"], "nobody@localhost");
    // The server's own words, not only its number.
    EXPECT_NE(account["challengesFailed"][0]["reason"].get<std::string>().find(
                  "(the server answered: 550 "),
              std::string::npos)
        << checked.Output;
    EXPECT_TRUE(account["challengesFailed"][0]["permanent"].get<bool>());
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);

    // The plain output counts and names the failure; a blocked sender is counted apart.
    ASSERT_EQ(Run("lists add block carol@localhost").Status, 0);
    sandbox->Deliver("ann", Mail("nobody@localhost", "third"));
    sandbox->Deliver("ann", Mail("carol@localhost", "fourth"));
    auto plain = Run("check", {}, false);
    EXPECT_EQ(plain.Status, 69) << plain.Output;
    EXPECT_NE(plain.Output.find("\n   1 junked, 1 deleted as blocked, 1 challenge not sent\n"),
              std::string::npos)
        << plain.Output;
    EXPECT_NE(plain.Output.find("\n   challenge to nobody@localhost not sent: "), std::string::npos)
        << plain.Output;
}

// The junk store cannot take the copies (its folder is a file): the messages stay on the
// server, and the check says why in its output, its JSON and its exit status.
TEST_F(CheckReport, UnwritableJunkStoreKeepsTheMailAndSaysWhy) {
    folder.Write("data/Junk", "not a folder");
    sandbox->Deliver("ann", Mail("bob@localhost", "kept"));

    auto checked = Run("check --json", {}, false);
    EXPECT_EQ(checked.Status, 75) << checked.Output;
    const auto account = nlohmann::json::parse(checked.Output)["accounts"][0];
    ASSERT_TRUE(account["junkStoreError"].is_string()) << checked.Output;
    EXPECT_FALSE(account["junkStoreError"].get<std::string>().empty());
    EXPECT_EQ(account["junked"], 0);
    EXPECT_EQ(account["challengesSent"], 0);
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);

    // The reason is printed once, with its notices on standard error.
    const std::string reason = account["junkStoreError"].get<std::string>();
    auto plain = Run("check");
    EXPECT_EQ(plain.Status, 75) << plain.Output;
    size_t times = 0;
    for (size_t at = 0; (at = plain.Output.find(reason, at)) != std::string::npos; ++at)
        ++times;
    EXPECT_EQ(times, 1u) << plain.Output;
    EXPECT_EQ(plain.Output.find("::"), std::string::npos) << plain.Output;
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
}

// A wrong password is not mended by trying again: every command that logs in exits with
// 77, as 'account test' does, and check says how to set the password.
TEST_F(CheckReport, ARefusedLoginIs77FromEveryCommand) {
    ASSERT_EQ(Run("account password 1", "wrong-password").Status, 0);
    sandbox->Deliver("ann", Mail("bob@localhost", "waiting"));
    for (const char* command : {"check", "check 1 --json", "delete-spam 1", "preview 1 1",
                                "account test 1", "delete 1 1 some-uid"}) {
        auto result = Run(command);
        EXPECT_EQ(result.Status, 77) << command << "\n" << result.Output;
    }
    auto checked = Run("check");
    EXPECT_NE(checked.Output.find("account password 1"), std::string::npos) << checked.Output;
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
}

// ESC, BEL and a C1 CSI in a subject and a sender's name reach no terminal as they are:
// not in the check's listing, the important-mail notice, nor the junk listing.
TEST_F(CheckReport, ControlCharactersFromMailPrintAsVisibleText) {
    ASSERT_EQ(Run("lists add allow carol@localhost").Status, 0);
    folder.Write("rules.ini", "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Urgent\r\nEnabled=1\r\n"
                              "Area=Subject\r\nFunc=Contains\r\nText=urgent\r\nImportant=1\r\n");
    ASSERT_EQ(Run("rules import " + folder.File("rules.ini")).Status, 0);
    const std::string subject = "urgent \x1b]0;owned\x07 \xc2\x9b"
                                "2J";
    sandbox->Deliver("ann", Mail("\"Ca\x1b[2Jrol\x07\" <carol@localhost>", subject));
    sandbox->Deliver("ann", Mail("\"B\x1b[31mob\" <bob@localhost>", "junked " + subject));

    const auto checked = Run("check");
    const auto junk = Run("junk");
    for (const test::TCliResult* result : {&checked, &junk}) {
        const std::string& output = result->Output;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
        EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
        EXPECT_NE(output.find("urgent ^[]0;owned^G <U+009B>2J"), std::string::npos) << output;
    }
    EXPECT_NE(checked.Output.find("Ca^[[2Jrol^G"), std::string::npos) << checked.Output;
    // The important-mail notice lists the message, though the check deleted the junked one.
    EXPECT_NE(checked.Output.find("Important: Ca^[[2Jrol^G"), std::string::npos) << checked.Output;
}

} // namespace
} // namespace qm
