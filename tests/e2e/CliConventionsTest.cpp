// The command line's conventions, through the program itself: help for every command, typos,
// global options, exit statuses and where the data folder is.
#include "support/TCliRunner.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace qm {
namespace {

class CliConventions : public ::testing::Test {
protected:
    // Standard output alone unless withErrors.
    test::TCliResult Run(const std::string& arguments, bool withErrors = true,
                         const std::string& input = {}) {
        return test::RunCli(folder.Path() + "share", arguments, input, withErrors);
    }
    std::string Data() const { return folder.Path() + "data"; }
    test::TTempFolder folder;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(CliConventions, EveryCommandHasItsHelpOnStandardOutput) {
    const char* commands[] = {"check",  "account",     "options", "lists",     "junk",
                              "delete", "delete-spam", "preview", "save-part", "autorespond",
                              "rules",  "run",         "help"};
    // No data folder exists: help never needs one, and creates none.
    const std::string missing = folder.Path() + "missing";
    for (const std::string command : commands) {
        for (const std::string& arguments :
             {command + " --help", command + " -h", "help " + command,
              missing + " " + command + " --help", "-v " + command + " --help -q"}) {
            auto result = Run(arguments, /*withErrors=*/false);
            EXPECT_EQ(result.Status, 0) << arguments;
            EXPECT_TRUE(Has(result.Output, "usage: quillmarsh-cli " + command)) << arguments << "\n"
                                                                                << result.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    auto usage = Run("--help", false);
    EXPECT_EQ(usage.Status, 0);
    for (const std::string command : commands)
        EXPECT_TRUE(Has(usage.Output, "  " + command + " ")) << command;
    EXPECT_TRUE(Has(usage.Output, "exit status:"));
    EXPECT_TRUE(Has(Run("check --help", false).Output, "S  marked as spam"))
        << "the legend of the flag letters";
}

TEST_F(CliConventions, NoCommandPrintsTheUsageOnStandardError) {
    auto quiet = Run("", /*withErrors=*/false);
    EXPECT_EQ(quiet.Status, 64);
    EXPECT_EQ(quiet.Output, "");
    EXPECT_TRUE(Has(Run("").Output, "usage: quillmarsh-cli"));
}

TEST_F(CliConventions, BadArgumentsAreUsageErrorsAndChangeNothing) {
    std::filesystem::create_directory(Data());
    const std::string data = Data() + " ";
    struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"chek", "unknown command 'chek'; did you mean 'check'?"},
        {data + "acount list", "unknown command 'acount'; did you mean 'account'?"},
        {data + "-q rlues", "unknown command 'rlues'; did you mean 'rules'?"},
        {"delte-spam 1", "did you mean 'delete-spam'?"},
        {"frobnicate", "unknown command 'frobnicate'\n"},
        {"--timeout", "--timeout needs a value"},
        {data + "check --timeout", "--timeout needs a value"},
        {"--timeout 0 " + data + "check", "--timeout must be a number from 1 to 3600, not '0'"},
        {data + "check --timeout 99999", "--timeout must be a number from 1 to 3600"},
        {data + "check --timeout soon", "not 'soon'"},
        {"--transcript", "--transcript needs a file name"},
        {"--bogus " + data + "check", "unknown option '--bogus'"},
        {data + "account add --name A --server", "--server needs a value"},
        {data + "account add --name A --server h --port 0", "--port must be a number"},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments);
        EXPECT_EQ(result.Status, 64) << c.arguments;
        EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
    EXPECT_FALSE(std::filesystem::exists(Data() + "/Quillmarsh.ini"));
}

TEST_F(CliConventions, VersionNamesTheBuild) {
    for (const char* arguments : {"--version", "check --version"}) {
        auto result = Run(arguments, false);
        EXPECT_EQ(result.Status, 0);
        EXPECT_EQ(result.Output.rfind("quillmarsh-cli ", 0), 0u) << result.Output;
        for (const char* part : {"TLS: OpenSSL ", "GMime 3.", "libcurl ", "desktop program: "})
            EXPECT_TRUE(Has(result.Output, part)) << part << "\n" << result.Output;
    }
}

TEST_F(CliConventions, GlobalOptionsBeforeOrAfterTheCommand) {
    std::filesystem::create_directory(Data());
    const std::string data = Data() + " ";
    struct {
        std::string arguments;
        bool withErrors;
        std::string says; // empty: nothing at all
    } cases[] = {
        {"-q " + data + "lists", true, ""},
        {data + "lists -q", true, ""},
        {data + "-q lists add allow a@example.com", true, ""},
        {"-v " + data + "lists", true, "quillmarsh-cli: data folder " + Data() + "/"},
        {data + "lists -v", true, "quillmarsh-cli: data folder "},
        {"-v " + data + "lists", false, "Allow List (1)"},
        {data + "--timeout 5 lists", true, "Allow List"},
        {data + "lists -v", true, "a server gets 120 s to answer"},
        {data + "lists -v --timeout 7", true, "a server gets 7 s to answer"},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments, c.withErrors);
        EXPECT_EQ(result.Status, 0) << c.arguments << "\n" << result.Output;
        if (c.says.empty())
            EXPECT_EQ(result.Output, "") << c.arguments;
        else
            EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
}

TEST_F(CliConventions, QuietAndVerboseCheck) {
    // Nothing listens on port 1: the check fails at once.
    ASSERT_EQ(
        Run(Data() + " account add --name A --server 127.0.0.1 --port 1 --security 0", true, "pw")
            .Status,
        0);
    struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"-q " + Data() + " check", "quillmarsh-cli: account 1 (A): Connection Error"},
        {Data() + " check 1 -q", "quillmarsh-cli: account 1 (A): Connection Error"},
        {Data() + " check -v", "quillmarsh-cli: checking account 1 (A)\n"},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments);
        EXPECT_EQ(result.Status, 75) << c.arguments << "\n" << result.Output;
        EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
    EXPECT_EQ(Run("-q " + Data() + " check", /*withErrors=*/false).Output, "");
}

TEST_F(CliConventions, FailuresHaveTheirExitStatus) {
    std::filesystem::create_directory(Data());
    folder.Write("data/Quillmarsh.ini", "[Options]\r\n");
    folder.Write("notes.txt", "Buy milk.\n");
    const std::string data = Data() + " ";
    const std::string missing = folder.Path() + "missing.txt";
    struct {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {data + "rules import " + missing, 66, missing + " does not exist"},
        {data + "autorespond set --message-file " + missing, 66, missing + " does not exist"},
        {data + "preview --junk " + missing, 66, missing + " does not exist"},
        {data + "lists remove allow nobody@example.com", 65, "is not on the list"},
        {data + "rules import " + folder.File("notes.txt"), 65, "holds no [Rule1] section"},
        {data + "run", 78, "no accounts to check"},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments);
        EXPECT_EQ(result.Status, c.status) << c.arguments << "\n" << result.Output;
        EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
    EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), "[Options]\r\n");
}

TEST_F(CliConventions, TheDataFolder) {
    folder.Write("plain", "not a folder");
    const std::string fresh = folder.Path() + "new/profile";
    struct {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {folder.File("plain") + " lists", 66, folder.File("plain") + " is a file, not a folder"},
        {folder.Path() + "absent lists", 66, "does not exist; 'account add' creates it"},
        // Followed by a command, a word without a '/' is a data folder too.
        {"absent-here lists", 66, "absent-here/ does not exist"},
        {fresh + " account add --name A --server h", 0, "Added account 1: A"},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments, true, "pw");
        EXPECT_EQ(result.Status, c.status) << c.arguments << "\n" << result.Output;
        EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
    EXPECT_EQ(folder.Read("plain"), "not a folder");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "absent"));
    ASSERT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(fresh + "/Quillmarsh.ini"));
}

// Runs the program with an environment of its own ("env" arguments), standard error joined.
test::TCliResult RunWithEnvironment(const std::string& environment, const std::string& arguments) {
    const std::string command = "env -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME " + environment +
                                " " + std::getenv("QM_CLI") + " " + arguments + " 2>&1 </dev/null";
    test::TCliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        result.Output.append(buffer.data(), got);
    const int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST_F(CliConventions, WithoutHomeTheProgramDoesNotGuess) {
    std::filesystem::create_directory(Data());
    auto refused = RunWithEnvironment("", "lists");
    EXPECT_EQ(refused.Status, 78) << refused.Output;
    EXPECT_TRUE(Has(refused.Output, "HOME is not set")) << refused.Output;
    // Still refused when only one of the default folders is named; accepted when both are,
    // or when a data folder is named: it is a whole profile.
    EXPECT_EQ(RunWithEnvironment("XDG_DATA_HOME=" + folder.Path() + "share", "lists").Status, 78);
    auto named = RunWithEnvironment("XDG_CONFIG_HOME=" + folder.Path() +
                                        "config XDG_DATA_HOME=" + folder.Path() + "share",
                                    "account add --name W --server s");
    EXPECT_EQ(named.Status, 0) << named.Output;
    auto profile = RunWithEnvironment("", Data() + " lists");
    EXPECT_EQ(profile.Status, 0) << profile.Output;
}

// Without a data folder the command is the first word, and its own flags may follow it.
TEST_F(CliConventions, ACommandsFlagsFollowItWithoutADataFolder) {
    std::filesystem::create_directories(folder.Path() + "home/.config/quillmarsh");
    const std::string home = "HOME=" + folder.Path() + "home";
    auto checked = RunWithEnvironment(home, "check --yes");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
    EXPECT_TRUE(Has(checked.Output, "No enabled accounts")) << checked.Output;
    for (const char* arguments : {"check --bogus", "--bogus check", "-q --bogus check"}) {
        auto refused = RunWithEnvironment(home, arguments);
        EXPECT_EQ(refused.Status, 64) << arguments << "\n" << refused.Output;
        EXPECT_TRUE(Has(refused.Output, "unknown option '--bogus'")) << arguments << "\n"
                                                                     << refused.Output;
    }
}

} // namespace
} // namespace qm
