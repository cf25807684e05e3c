// Changing accounts, options, lists and rules through the command-line program, as a user
// does: only what was asked changes, refusals change nothing, and a corrected password
// makes a failing account check again.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace qm {
namespace {

// Helpers shared by the settings tests: Add registers an account through the program, while
// Options and Section read the options file back as raw text. Tests can then compare it byte for
// byte before and after a command.
class CliSettings : public test::TCliSandboxTest {
protected:
    // The password travels as the command's standard input, not on the command line. A failing
    // ASSERT here only leaves this helper, so the calling test carries on.
    void Add(const std::string& name, const std::string& login, const std::string& password) {
        auto added = Run("account add --name " + name + " --server localhost --port " +
                             std::to_string(sandbox->Pop3Port()) + " --login " + login,
                         password);
        ASSERT_EQ(added.Status, 0) << added.Output;
    }
    // Read fresh on every call, so each comparison sees what the most recent command wrote.
    std::string Options() const { return folder.Read("data/Quillmarsh.ini"); }
    // The lines of section name in the options file.
    std::string Section(const std::string& name) const {
        const std::string text = Options();
        // The bracketed header match keeps "[Account1]" from matching "[Account10]". A missing
        // section gives an empty string.
        const size_t start = text.find("[" + name + "]");
        if (start == std::string::npos) return {};
        // Cuts just before the next line that opens with '['. For "[A]\r\nx=1\r\n[B]", start is 0
        // and "\n[" is at 9, so the result is "[A]\r\nx=1\r". When no section follows, find gives
        // npos and substr takes the rest of the file.
        return text.substr(start, text.find("\n[", start) - start);
    }
};

TEST_F(CliSettings, EditChangesOnlyWhatWasGivenAndKeepsNamesUnique) {
    Add("Ann", "ann", "secret");
    Add("Bob", "bob", "secret");
    // Snapshots taken before the edit: account 1 becomes the expected text, and account 2 must
    // come out unchanged.
    const std::string before = Section("Account1");
    const std::string bob = Section("Account2");
    auto edited = Run("account edit 1 --port 995 --security 3 --colour clRed --interval 7 "
                      "--enabled 0 --smtp-auth 1 --cert-pin "
                      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
                      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
    ASSERT_EQ(edited.Status, 0) << edited.Output;
    // The expected section is the snapshot with each edited key's value swapped in. Each key must
    // already be present after add, since a missing line would not be added and the comparison
    // would fail. The colour option lands under Color, and the pin is expected as lower-case hex
    // without colons.
    std::string expected = before;
    for (const auto& [key, value] :
         {std::pair{"Port", "995"},
          {"Security", "3"},
          {"Color", "clRed"},
          {"Interval", "7"},
          {"Enabled", "0"},
          {"SMTPAuth", "1"},
          {"CertPin", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}})
        expected = std::regex_replace(expected, std::regex("\n" + std::string(key) + "=[^\r\n]*"),
                                      "\n" + std::string(key) + "=" + value);
    EXPECT_EQ(Section("Account1"), expected);
    EXPECT_EQ(Section("Account2"), bob);

    // Each refusal below must exit non-zero and leave the whole file identical: a name differing
    // only in case, a port above 65535, an unknown colour, a short pin, an account that does not
    // exist, and an unknown option.
    const std::string saved = Options();
    for (const char* refused :
         {"account edit 2 --name aNN", "account edit 2 --port 70000",
          "account edit 2 --colour nocolour", "account edit 2 --cert-pin 12ab",
          "account edit 3 --port 1", "account edit 2 --bogus 1"}) {
        auto result = Run(refused);
        EXPECT_NE(result.Status, 0) << refused;
    }
    // The duplicate-name refusal must also give its reason.
    EXPECT_NE(Run("account edit 2 --name aNN").Output.find("exists already"), std::string::npos);
    EXPECT_EQ(Options(), saved);

    // The SMTP password comes from standard input and is stored encoded.
    auto smtp = Run("account edit 2 --smtp-auth 2 --smtp-login robert --smtp-password-stdin",
                    "smtp-secret");
    ASSERT_EQ(smtp.Status, 0) << smtp.Output;
    EXPECT_NE(Section("Account2").find("SMTPLogin=robert"), std::string::npos);
    EXPECT_EQ(Section("Account2").find("SMTPPassword=<>"), std::string::npos);
    // The plain SMTP password must appear nowhere in the file.
    EXPECT_EQ(Options().find("smtp-secret"), std::string::npos);

    // A new name moves nothing else; a different case of the same account's own name is fine.
    ASSERT_EQ(Run("account edit 2 --name Robert").Status, 0);
    ASSERT_EQ(Run("account edit 1 --name ANN").Status, 0);
    auto listed = Run("account list");
    // Renaming keeps the other settings: account 1 still shows the port 995 set earlier.
    EXPECT_NE(listed.Output.find("1. ANN  ann@localhost:995"), std::string::npos) << listed.Output;
    EXPECT_NE(listed.Output.find("2. Robert  bob@localhost"), std::string::npos) << listed.Output;
}

// A wrong password first makes the check fail. The new password is read from standard input, and
// the same check then succeeds with nothing else changed.
TEST_F(CliSettings, ANewPasswordLetsAFailingAccountCheckAgain) {
    Add("Ann", "ann", "wrong-password");
    auto failed = Run("check 1");
    EXPECT_NE(failed.Status, 0) << failed.Output;
    auto changed = Run("account password 1", sandbox->Password("ann"));
    ASSERT_EQ(changed.Status, 0) << changed.Output;
    EXPECT_EQ(Options().find(sandbox->Password("ann")), std::string::npos); // stored encoded
    auto checked = Run("check 1");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
}

TEST_F(CliSettings, RemovingAndMovingAccountsRenumbersTheRules) {
    Add("Ann", "ann", "a");
    Add("Bob", "bob", "b");
    Add("Carol", "carol", "c");
    // Rule n is bound to account n, so after the accounts are reordered each rule's number shows
    // where its account went.
    std::string rules = "[Options]\r\nNumRules=3\r\n";
    for (int n = 1; n <= 3; ++n)
        rules += "[Rule" + std::to_string(n) + "]\r\nName=R" + std::to_string(n) +
                 "\r\nEnabled=1\r\nAccount=" + std::to_string(n) +
                 "\r\nArea=Subject\r\nFunc=Contains\r\nText=x\r\nImportant=1\r\n";
    folder.Write("rules.ini", rules);
    ASSERT_EQ(Run("rules import " + folder.File("rules.ini")).Status, 0);

    // Carol to the front: every rule still names its own account.
    ASSERT_EQ(Run("account move 3 1").Status, 0);
    auto listed = Run("rules").Output;
    EXPECT_NE(listed.find("R1: Subject Contains \"x\" on account 2"), std::string::npos) << listed;
    EXPECT_NE(listed.find("R3: Subject Contains \"x\" on account 1"), std::string::npos) << listed;

    // Without a terminal a removal needs --yes, and nothing changes without it.
    auto refused = Run("account remove 2");
    EXPECT_NE(refused.Status, 0);
    EXPECT_NE(refused.Output.find("--yes"), std::string::npos) << refused.Output;
    // After the move, account 2 is Ann.
    auto removed = Run("account remove 2 --yes");
    ASSERT_EQ(removed.Status, 0) << removed.Output;
    EXPECT_NE(removed.Output.find("Removed account 2: Ann"), std::string::npos) << removed.Output;
    // Bob moves up from 3 to 2.
    EXPECT_NE(Run("account list").Output.find("2. Bob"), std::string::npos);
    listed = Run("rules").Output;
    // R1 followed Ann and is now orphaned; R2 followed Bob from 3 to 2; R3 stays with Carol at 1.
    EXPECT_NE(listed.find("R1: Subject Contains \"x\" on a removed account"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("R2: Subject Contains \"x\" on account 2"), std::string::npos) << listed;
    EXPECT_NE(listed.find("R3: Subject Contains \"x\" on account 1"), std::string::npos) << listed;

    // The rules' own order.
    ASSERT_EQ(Run("rules move 1 3").Status, 0);
    ASSERT_EQ(Run("rules remove 1").Status, 0);
    listed = Run("rules").Output;
    EXPECT_NE(listed.find("1. R3"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2. R1"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("R2"), std::string::npos) << listed;
    // Only two rules remain, so number 3 is out of range.
    EXPECT_NE(Run("rules remove 3").Output.find("there is no rule 3"), std::string::npos);
}

TEST_F(CliSettings, OptionsAreShownAndChangedWithinTheirRange) {
    Add("Ann", "ann", "a");
    auto listed = Run("options");
    ASSERT_EQ(listed.Status, 0);
    // Each option line shows the name, its current value, and its default in parentheses.
    EXPECT_TRUE(std::regex_search(listed.Output, std::regex("\nTimeOut +120 +\\(default 120\\)")))
        << listed.Output;

    // Option names match regardless of case. The value is stored under its canonical spelling
    // TimeOut, and get prints only the value and a newline.
    auto set = Run("options set timeout 30");
    ASSERT_EQ(set.Status, 0) << set.Output;
    EXPECT_EQ(Run("options get TIMEOUT").Output, "30\n");
    EXPECT_NE(Section("Options").find("TimeOut=30"), std::string::npos);
    // Set before the snapshot, so the refused DontCheckEnd below must not disturb it.
    ASSERT_EQ(Run("options set DontCheckStart 21:30").Status, 0);

    // Each refused command must exit non-zero and print the quoted text. Misspelled names get a
    // suggestion, and range errors name the allowed range.
    const std::string saved = Options();
    const struct {
        const char* Arguments;
        const char* Says;
    } refused[] = {
        {"options set TimeOut 0", "TimeOut takes 1..86400, not '0'"},
        {"options set SMTPConnections 11", "1..10"},
        {"options set QuickCheck maybe", "0 or 1"},
        {"options set DontCheckEnd 25:00", "HH:MM"},
        {"options set Timout 5", "did you mean 'TimeOut'?"},
        {"options get Intervall", "did you mean 'Interval'?"},
    };
    for (const auto& c : refused) {
        auto result = Run(c.Arguments);
        EXPECT_NE(result.Status, 0) << c.Arguments;
        EXPECT_NE(result.Output.find(c.Says), std::string::npos) << result.Output;
    }
    EXPECT_EQ(Options(), saved);
    EXPECT_NE(Section("Account1").find("Name=Ann"), std::string::npos); // accounts untouched
}

TEST_F(CliSettings, AVCardFillsTheAllowList) {
    folder.Write("friends.vcf",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEMAIL;TYPE=INTERNET:bob@localhost\r\n"
                 "item1.EMAIL;TYPE=INTERNET:robert@exam\r\n ple.com\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Carol\r\nEMAIL:carol@localhost\r\n"
                 "EMAIL;TYPE=home:BOB@localhost\r\nEND:VCARD\r\n");
    auto imported = Run("lists import allow " + folder.File("friends.vcf"));
    ASSERT_EQ(imported.Status, 0) << imported.Output;
    EXPECT_NE(imported.Output.find("Added 3 addresses"), std::string::npos) << imported.Output;
    auto lists = Run("lists").Output;
    for (const char* address : {"bob@localhost", "robert@example.com", "carol@localhost"})
        EXPECT_NE(lists.find("  " + std::string(address) + "\n"), std::string::npos) << lists;

    // Neither line holds an address. The import must fail with exit status 65, name the file and
    // the first offending line, and leave the block list empty.
    folder.Write("junk.txt", "# nothing here\nBob Smith\n");
    auto bad = Run("lists import block " + folder.File("junk.txt"));
    EXPECT_EQ(bad.Status, 65);
    EXPECT_NE(bad.Output.find("junk.txt holds no valid e-mail address (line 2: 'Bob Smith'"),
              std::string::npos)
        << bad.Output;
    EXPECT_NE(Run("lists").Output.find("Block List (0)"), std::string::npos);
}

} // namespace
} // namespace qm
