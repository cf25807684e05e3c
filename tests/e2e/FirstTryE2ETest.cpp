// A new user's safe first try with the command-line program against real servers: the
// account test and the dry run change nothing, the dry run foretells the check, the first
// check asks on a terminal only, and trusting today's senders keeps today's mail.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace qm {
namespace {

// Adds helpers to the command-line sandbox fixture: one drives the program on a pseudo-terminal,
// one adds Ann's account, and others take snapshots of the server, the files and the junk listing,
// so that each test can show exactly what a command changed and what it left alone.
class FirstTry : public test::TCliSandboxTest {
protected:
    void SetUp() override {
        TCliSandboxTest::SetUp();
        // Returns when the base set-up skipped the test, so that the sandbox is not touched then.
        if (IsSkipped()) return;
        sandbox->Clear("demo"); // a challenge's recipient here, as bob and carol are
    }
    // Runs the program on a pseudo-terminal (standard input, output and error), answering
    // with input; the transcript holds what the terminal showed.
    test::TCliResult RunOnTerminal(const std::string& arguments, const std::string& input) {
        // The answers go through a file because script passes its own standard input to the
        // terminal, and that input is redirected from this file below.
        folder.Write("answer", input);
        // The appended echo puts the program's exit code after its output as "[status N]", since
        // the output is all that comes back through the pipe.
        const std::string inner = "XDG_DATA_HOME=" + folder.Path() + "share " +
                                  std::getenv("QM_CLI") + " " + folder.Path() + "data " +
                                  arguments + "; echo \"[status $?]\"";
        // script -qec runs the inner command on a new pseudo-terminal without keeping a typescript
        // (it writes to /dev/null); 2>&1 folds script's own messages into the captured text.
        const std::string command =
            "script -qec '" + inner + "' /dev/null < " + folder.File("answer") + " 2>&1";
        test::TCliResult result;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        // Reads in 4096-byte pieces until fread gives 0 at the end of the output.
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.Output.append(buffer, got);
        pclose(pipe);
        // rfind takes the last marker. With output ending in "[status 75]\r\n", at + 8 points at
        // "75]", and stoi reads 75 and stops at the bracket. Without a marker, Status keeps its
        // default.
        const size_t at = result.Output.rfind("[status ");
        if (at != std::string::npos) result.Status = std::stoi(result.Output.substr(at + 8));
        return result;
    }
    // A port of 0 selects the sandbox's plain POP3 port, and security 0 goes with it. extra holds
    // further options such as --trust-existing. The password goes in as the program's input.
    void AddAnn(const std::string& extra = {}, int port = 0, int security = 0) {
        auto added =
            Run("account add --name Ann --server localhost --port " +
                    std::to_string(port ? port : sandbox->Pop3Port()) + " --security " +
                    std::to_string(security) + " --login ann --smtp-server localhost --smtp-port " +
                    std::to_string(sandbox->SmtpPort()) + " " + extra,
                sandbox->Password("ann"));
        ASSERT_EQ(added.Status, 0) << added.Output;
    }
    void Deliver(const std::string& from, const std::string& subject) {
        // The subject also forms the Message-ID, so messages get distinct ids only while their
        // subjects differ.
        sandbox->Deliver("ann", "From: " + from + "\r\nTo: ann@localhost\r\nSubject: " + subject +
                                    "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\nHi.\r\n");
    }
    // The subjects of Ann's messages on the server.
    std::multiset<std::string> OnServer() const {
        std::multiset<std::string> subjects;
        for (const std::string& message : sandbox->Messages("ann")) {
            const size_t at = message.find("Subject: ");
            // 9 is the length of "Subject: ", and the subject runs to the first CR or LF. A
            // multiset keeps duplicate subjects apart in the count.
            subjects.insert(message.substr(at + 9, message.find_first_of("\r\n", at) - at - 9));
        }
        return subjects;
    }
    // Every file under the test folder with its content: what the program wrote.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        // Keys are full paths and values are contents, so comparing two snapshots catches any file
        // that was added, removed or rewritten.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                files[entry.path().string()] =
                    folder.Read(std::filesystem::relative(entry.path(), folder.Path()).string());
        return files;
    }
    std::multiset<std::string> Junked() {
        auto junk = Run("junk 1 --json", {}, false);
        EXPECT_EQ(junk.Status, 0) << junk.Output;
        std::multiset<std::string> subjects;
        const auto listed = nlohmann::json::parse(junk.Output);
        // Subjects of account 1's junk entries, as a multiset so that two junked copies count
        // twice.
        for (const auto& entry : listed["accounts"][0]["junk"])
            subjects.insert(entry["subject"].get<std::string>());
        return subjects;
    }

    // Runs a check and compares what it did with the dry run's messages: what stays on the
    // server, what is junked (besides junkedBefore) and who is challenged (besides
    // challengedBefore).
    void CheckAsForetold(const nlohmann::json& messages, std::multiset<std::string> junked = {},
                         std::map<std::string, size_t> challenges = {}) {
        // The real check runs only after the caller has taken the dry run's JSON, so each
        // expectation below comes from the forecast.
        auto checked = Run("check");
        ASSERT_EQ(checked.Status, 0) << checked.Output;
        std::multiset<std::string> staying;
        for (const auto& message : messages) {
            const std::string fate = message["fate"];
            // These fates leave the message on the server. A "junked" fate adds the subject to the
            // junk expected beyond junkedBefore. Each challenged message adds one challenge for
            // its fromAddress.
            if (fate == "allowed" || fate == "kept" || fate == "held")
                staying.insert(message["subject"]);
            if (fate == "junked") junked.insert(message["subject"]);
            if (message["challenged"].get<bool>())
                ++challenges[message["fromAddress"].get<std::string>()];
        }
        EXPECT_EQ(OnServer(), staying);
        EXPECT_EQ(Junked(), junked);
        // operator[] gives 0 for a user who was never challenged, so these users must then have
        // received nothing.
        for (const char* user : {"bob", "carol", "demo"})
            EXPECT_EQ(sandbox->MessageCount(user), challenges[std::string(user) + "@localhost"])
                << user;
    }
};

// Ann's account is added on the TLS POP3 port with security 3. The server and the files are
// recorded before the account test and compared after it.
TEST_F(FirstTry, AccountTestReportsAndChangesNothing) {
    AddAnn({}, sandbox->Pop3sPort(), 3);
    Deliver("bob@localhost", "one");
    Deliver("carol@localhost", "two");
    const auto server = sandbox->Messages("ann");
    const auto files = Files();
    auto tested = Run("account test 1");
    ASSERT_EQ(tested.Status, 0) << tested.Output;
    for (const char* line :
         {"  Greeting:      Dovecot", "  Certificate:   SHA-256 ", "  Login:         OK",
          "  Messages:      2 (", "  UIDL:          supported\n", "  TOP:           supported\n",
          "  PIPELINING:    supported\n", "Nothing was changed on the server.\n"})
        EXPECT_NE(tested.Output.find(line), std::string::npos) << line << "\n" << tested.Output;
    EXPECT_EQ(sandbox->Messages("ann"), server);
    EXPECT_EQ(Files(), files);

    // A refused login is 77 as msmtp has it; a server that cannot be reached is 69.
    ASSERT_EQ(Run("account password 1", "wrong").Status, 0);
    auto refused = Run("account test 1");
    EXPECT_EQ(refused.Status, 77) << refused.Output;
    // Port 1 has no server listening, which makes the server unreachable.
    ASSERT_EQ(Run("account edit 1 --port 1").Status, 0);
    auto unreachable = Run("account test 1");
    EXPECT_EQ(unreachable.Status, 69) << unreachable.Output;
    EXPECT_EQ(sandbox->Messages("ann"), server);
}

// One message for each path the check can take: an allowed sender, a blocked domain, an unknown
// sender, and an unknown sender whose subject matches an imported spam rule.
TEST_F(FirstTry, DryRunForetellsWhatTheCheckDoes) {
    AddAnn();
    ASSERT_EQ(Run("lists add allow friend@example.org").Status, 0);
    ASSERT_EQ(Run("lists add block '*@spam.example'").Status, 0);
    // An INI rule file with CR LF line ends, holding one enabled rule that marks as spam any
    // subject containing "cheap".
    folder.Write("rules.ini", "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Cheap offers\r\n"
                              "Enabled=1\r\nArea=Subject\r\nFunc=Contains\r\nText=cheap\r\n"
                              "Spam=1\r\n");
    ASSERT_EQ(Run("rules import " + folder.File("rules.ini")).Status, 0);
    Deliver("friend@example.org", "lunch");
    Deliver("offers@spam.example", "offer");
    Deliver("bob@localhost", "hello");
    Deliver("carol@localhost", "cheap pills");

    const auto server = OnServer();
    const auto files = Files();
    auto dry = Run("check --dry-run --json", {}, false);
    ASSERT_EQ(dry.Status, 0) << dry.Output;
    const auto messages = nlohmann::json::parse(dry.Output)["accounts"][0]["messages"];
    std::map<std::string, nlohmann::json> bySubject;
    for (const auto& message : messages)
        bySubject[message["subject"].get<std::string>()] = message;
    ASSERT_EQ(bySubject.size(), 4u) << dry.Output;
    EXPECT_EQ(bySubject["lunch"]["fate"], "allowed");
    EXPECT_EQ(bySubject["offer"]["fate"], "deleted");
    EXPECT_EQ(bySubject["offer"]["actions"][0]["rule"], "BlackList");
    EXPECT_EQ(bySubject["hello"]["fate"], "junked");
    EXPECT_TRUE(bySubject["hello"]["challenged"].get<bool>());
    EXPECT_EQ(bySubject["cheap pills"]["fate"], "junked");
    EXPECT_TRUE(bySubject["cheap pills"]["spam"].get<bool>());
    EXPECT_EQ(bySubject["cheap pills"]["actions"][0]["rule"], "Cheap offers");
    // Nothing was changed: not the server, not a file, and nobody was challenged.
    EXPECT_EQ(OnServer(), server);
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(sandbox->MessageCount("bob") + sandbox->MessageCount("carol"), 0u);

    auto plain = Run("check --dry-run 1");
    // Worked from the fates above: lunch stays, offer is deleted, and hello and cheap pills are
    // junked and challenged. That gives 3 of 4 messages leaving the server: 2 junked and
    // challenged, 1 deleted.
    EXPECT_NE(plain.Output.find("3 of 4 message(s) would leave the server (2 junked and "
                                "challenged, 1 deleted as blocked)"),
              std::string::npos)
        << plain.Output;

    CheckAsForetold(messages);
}

// A second check foretold: a message held since the first check, a sender challenged within
// the interval, a challenge reply that allows its sender for the message after it.
TEST_F(FirstTry, DryRunForetellsASecondCheck) {
    AddAnn();
    // With this id, a message whose subject is 777 counts as a reply to a challenge, which allows
    // carol for the message after it.
    ASSERT_EQ(Run("autorespond set --id 777").Status, 0);
    ASSERT_EQ(Run("lists add allow friend@example.org").Status, 0);
    Deliver("friend@example.org", "lunch");
    Deliver("bob@localhost", "hello");
    // The first check junks hello and challenges bob once, and lunch stays on the server as held.
    ASSERT_EQ(Run("check").Status, 0);
    ASSERT_EQ(sandbox->MessageCount("bob"), 1u);

    Deliver("bob@localhost", "again");
    Deliver("carol@localhost", "777");
    Deliver("carol@localhost", "after the reply");
    Deliver("demo@localhost", "first word");
    auto dry = Run("check --dry-run 1 --json", {}, false);
    ASSERT_EQ(dry.Status, 0) << dry.Output;
    const auto messages = nlohmann::json::parse(dry.Output)["accounts"][0]["messages"];
    std::map<std::string, nlohmann::json> bySubject;
    for (const auto& message : messages)
        bySubject[message["subject"].get<std::string>()] = message;
    // Five subjects: hello already left in the first check, and the four new ones join lunch.
    ASSERT_EQ(bySubject.size(), 5u) << dry.Output;
    EXPECT_EQ(bySubject["lunch"]["fate"], "held");
    EXPECT_EQ(bySubject["again"]["fate"], "junked");
    EXPECT_FALSE(bySubject["again"]["challenged"].get<bool>());
    EXPECT_NE(bySubject["again"]["noChallenge"].get<std::string>().find("within the last 24"),
              std::string::npos);
    EXPECT_TRUE(bySubject["777"]["challengeReply"].get<bool>());
    EXPECT_EQ(bySubject["after the reply"]["fate"], "allowed");
    EXPECT_TRUE(bySubject["first word"]["challenged"].get<bool>());
    // hello and bob's single challenge are passed in from the first check, so bob's total must
    // stay 1 because "again" is not challenged.
    CheckAsForetold(messages, {"hello"}, {{"bob@localhost", 1}});
}

TEST_F(FirstTry, TheFirstCheckAsksOnATerminalOnly) {
    AddAnn();
    Deliver("bob@localhost", "hello");
    Deliver("carol@localhost", "hi");

    // No, and the end of input, leave the account unchecked.
    for (const char* answer : {"n\n", ""}) {
        auto declined = RunOnTerminal("check", answer);
        EXPECT_NE(declined.Output.find("First check of account 1 (Ann): 2 of 2 message(s) would "
                                       "leave the server (2 junked and challenged)."),
                  std::string::npos)
            << declined.Output;
        // The command it suggests reaches the same profile.
        EXPECT_NE(declined.Output.find("'quillmarsh-cli " + Data() + " check --dry-run 1' lists " +
                                       "them. Go ahead? [y/N] "),
                  std::string::npos)
            << declined.Output;
        EXPECT_EQ(declined.Status, 75) << declined.Output;
        EXPECT_NE(declined.Output.find("Not checked: the first check was not confirmed"),
                  std::string::npos)
            << declined.Output;
        // Both of Ann's messages are still on the server.
        EXPECT_EQ(sandbox->MessageCount("ann"), 2u);
    }
    // Yes checks; once checked, the account is not asked about again.
    auto confirmed = RunOnTerminal("check 1", "y\n");
    EXPECT_EQ(confirmed.Status, 0) << confirmed.Output;
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    Deliver("demo@localhost", "later");
    // Empty input would decline if the program asked, so a status of 0 with no prompt shows that
    // it did not ask.
    auto again = RunOnTerminal("check", "");
    EXPECT_EQ(again.Output.find("Go ahead?"), std::string::npos) << again.Output;
    EXPECT_EQ(again.Status, 0) << again.Output;
}

TEST_F(FirstTry, YesAndNoTerminalCheckWithoutAsking) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "--yes on a terminal" : "no terminal");
        // The profile is wiped and the data folder recreated on each pass, so both cases meet the
        // account's first check.
        std::filesystem::remove_all(folder.Path() + "data");
        std::filesystem::remove_all(folder.Path() + "share");
        std::filesystem::create_directory(folder.Path() + "data");
        AddAnn();
        Deliver("bob@localhost", "hello");
        // On a terminal, --yes must skip the prompt. Without a terminal, the plain check must not
        // ask at all.
        auto checked = terminal ? RunOnTerminal("check --yes", "") : Run("check");
        EXPECT_EQ(checked.Output.find("Go ahead?"), std::string::npos) << checked.Output;
        EXPECT_EQ(checked.Status, 0) << checked.Output;
        EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    }
}

TEST_F(FirstTry, TrustingTodaysSendersKeepsTodaysMail) {
    // The mail arrives before the account exists, so --trust-existing can list its senders as the
    // account is added. bob sent two of the four messages.
    Deliver("bob@localhost", "one");
    Deliver("carol@localhost", "two");
    Deliver("demo@localhost", "three");
    Deliver("bob@localhost", "four");
    AddAnn("--trust-existing");
    auto listed = Run("lists");
    for (const char* sender : {"bob@localhost", "carol@localhost", "demo@localhost"})
        EXPECT_NE(listed.Output.find(sender), std::string::npos) << listed.Output;

    auto checked = Run("check");
    ASSERT_EQ(checked.Status, 0) << checked.Output;
    // All four messages stay on the server: none are junked and nobody is challenged.
    EXPECT_EQ(OnServer(), (std::multiset<std::string>{"one", "two", "three", "four"}));
    EXPECT_TRUE(Junked().empty());
    EXPECT_EQ(sandbox->MessageCount("bob") + sandbox->MessageCount("carol") +
                  sandbox->MessageCount("demo"),
              0u);
}

} // namespace
} // namespace qm
