// The command line's conventions, through the program itself: help for every command, typos,
// global options, exit statuses and where the data folder is.
#include "support/TChildProcess.h"
#include "support/TCliRunner.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

// Runs the program with no mail server, in a fresh temporary folder per test.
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

// Substring test used by every assertion on output text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each command's help is tried five ways: --help, -h, "help <command>", after a data folder that
// does not exist, and with -v and -q around it.
TEST_F(CliConventions, EveryCommandHasItsHelpOnStandardOutput) {
    const char* commands[] = {"check",  "account",     "options", "lists",     "junk",
                              "delete", "delete-spam", "preview", "save-part", "autorespond",
                              "rules",  "run",         "help"};
    // No data folder exists: help never needs one, and creates none.
    const std::string missing = folder.Path() + "missing";
    // A std::string copy of each name, so the + concatenations below work.
    for (const std::string command : commands) {
        for (const std::string& arguments :
             {command + " --help", command + " -h", "help " + command,
              missing + " " + command + " --help", "-v " + command + " --help -q"}) {
            // Standard error is left out, so the usage must reach standard output.
            auto result = Run(arguments, /*withErrors=*/false);
            EXPECT_EQ(result.Status, 0) << arguments;
            EXPECT_TRUE(Has(result.Output, "usage: quillmarsh-cli " + command)) << arguments << "\n"
                                                                                << result.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The top-level usage names each command between two leading spaces and a trailing one, so "
    // delete " cannot be matched by the "  delete-spam " line.
    auto usage = Run("--help", false);
    EXPECT_EQ(usage.Status, 0);
    for (const std::string command : commands)
        EXPECT_TRUE(Has(usage.Output, "  " + command + " ")) << command;
    EXPECT_TRUE(Has(usage.Output, "exit status:"));
    EXPECT_TRUE(Has(Run("check --help", false).Output, "S  marked as spam"))
        << "the legend of the flag letters";
}

TEST_F(CliConventions, NoCommandPrintsTheUsageOnStandardError) {
    // Without a command, nothing goes to standard output and the status is 64. The usage text
    // appears only once standard error is joined.
    auto quiet = Run("", /*withErrors=*/false);
    EXPECT_EQ(quiet.Status, 64);
    EXPECT_EQ(quiet.Output, "");
    EXPECT_TRUE(Has(Run("").Output, "usage: quillmarsh-cli"));
}

// Every case must exit 64 with its message; none may create the options file.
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
        // rfind from position 0 is a starts-with test: the first line begins with the program's
        // name.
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
        // -q silences the notes, not the output asked for.
        {data + "-q lists add allow a@example.com", true, ""},
        {"-q " + data + "lists", true, "Allow List (1)\n  a@example.com\n"},
        {data + "lists -q", true, "Allow List (1)"},
        {data + "-q lists remove allow a@example.com", true, ""},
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

// A command's own flags may come before it, as the global options may; -q keeps listings
// and JSON documents.
TEST_F(CliConventions, CommandFlagsBeforeTheCommandAndQuietListings) {
    // Port 1, where nothing listens. The account is then disabled, so "check" has no account to
    // check and prints an empty accounts array.
    ASSERT_EQ(
        Run(Data() + " account add --name A --server 127.0.0.1 --port 1 --security 0", true, "pw")
            .Status,
        0);
    ASSERT_EQ(Run(Data() + " account edit 1 --enabled 0").Status, 0);
    const std::string data = Data() + " ";
    struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"--json " + data + "check", "{\n  \"accounts\": []\n}\n"},
        {data + "--json check", "{\n  \"accounts\": []\n}\n"},
        {"-q " + data + "--json check", "{\n  \"accounts\": []\n}\n"},
        {"-q " + data + "account list", "1. A  @127.0.0.1:1  (no encryption)  disabled\n"},
        {data + "junk --json -q", "{\n  \"accounts\": ["},
        {"-q " + data + "options get TimeOut", "120\n"},
        {data + "--yes account remove 1 -q", ""},
    };
    for (const auto& c : cases) {
        auto result = Run(c.arguments, /*withErrors=*/false);
        EXPECT_EQ(result.Status, 0) << c.arguments;
        // Only the start of the output is compared, except for an empty expectation, which must
        // match the whole output.
        EXPECT_EQ(c.says.empty() ? result.Output : result.Output.substr(0, c.says.size()), c.says)
            << c.arguments << "\n"
            << result.Output;
    }
    // The earlier "--yes account remove 1" removed the account without asking.
    EXPECT_EQ(Run(data + "account list", false).Output, "No accounts.\n");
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
        // The failed connection gives 75. -q keeps the error line on standard error, and -v adds a
        // line per account checked.
        EXPECT_EQ(result.Status, 75) << c.arguments << "\n" << result.Output;
        EXPECT_TRUE(Has(result.Output, c.says)) << c.arguments << "\n" << result.Output;
    }
    // Under -q, standard output stays empty when the check fails.
    EXPECT_EQ(Run("-q " + Data() + " check", /*withErrors=*/false).Output, "");
}

// 66 for an input file that is missing, 65 for content that cannot be used, 78 for "run" with no
// accounts configured.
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
    // No failing case rewrites the options file.
    EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), "[Options]\r\n");
}

// Names become file names: a blank, an overlong name and control characters are refused
// before anything is written.
TEST_F(CliConventions, AccountNamesThatCannotNameFilesAreRefused) {
    std::filesystem::create_directory(Data());
    // The names are shell text: quotes, and $(printf ...) producing a tab, an ESC and a two-byte
    // C1 character.
    const std::string add = Data() + " account add --server h --name ";
    // "Work" exists first, so "WORK" tests the duplicate check, which ignores letter case.
    ASSERT_EQ(Run(add + "Work", true, "pw").Status, 0);
    struct {
        std::string name;
        std::string says;
    } cases[] = {
        {"''", "may not be empty or blank"},
        {"'   '", "may not be empty or blank"},
        {std::string(300, 'a'), "at most 100 bytes, as it names files; this one has 300"},
        {"\"$(printf 'a\\tb')\"", "may not hold control characters"},
        {"\"$(printf 'red\\033[31m')\"", "may not hold control characters"},
        {"\"$(printf 'c1\\302\\233x')\"", "may not hold control characters"},
        {"a/b", "may not hold any of /"},
        {"WORK", "exists already"},
    };
    const std::string before = folder.Read("data/Quillmarsh.ini");
    for (const auto& c : cases) {
        // Each bad name is tried both when adding an account and when renaming account 1.
        for (const std::string& arguments :
             {add + c.name, Data() + " account edit 1 --name " + c.name}) {
            // Account 1 may change the letter case of its own name.
            if (c.name == "WORK" && Has(arguments, " edit ")) continue;
            auto result = Run(arguments, true, "pw");
            EXPECT_EQ(result.Status, 64) << arguments << "\n" << result.Output;
            EXPECT_TRUE(Has(result.Output, c.says)) << arguments << "\n" << result.Output;
        }
    }
    // Neither adding nor renaming wrote anything to the options file.
    EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), before);
}

// The options file's account count is checked: a count beyond the bound is not read as
// accounts that were never there.
TEST_F(CliConventions, AnAccountCountOutOfRangeIsADataError) {
    std::filesystem::create_directory(Data());
    // Too large, negative, not a number, and beyond a 32-bit int: each must be a data error that
    // quotes the line and the allowed range.
    for (const char* count : {"100000000", "-1", "many", "99999999999"}) {
        folder.Write("data/Quillmarsh.ini",
                     std::string("[Options]\r\nNumAccounts=") + count + "\r\n");
        auto result = Run(Data() + " account list");
        EXPECT_EQ(result.Status, 65) << count << "\n" << result.Output;
        EXPECT_TRUE(Has(result.Output, std::string("NumAccounts=") + count)) << result.Output;
        EXPECT_TRUE(Has(result.Output, "from 0 to 1000")) << result.Output;
        // No placeholder "NoName" accounts may be listed from a bad count.
        EXPECT_FALSE(Has(result.Output, "NoName")) << result.Output;
    }
    // A count of zero is in range and lists no accounts.
    folder.Write("data/Quillmarsh.ini", "[Options]\r\nNumAccounts=0\r\n");
    EXPECT_EQ(Run(Data() + " account list").Status, 0);
}

// The rules file's format and what each option does are in the help.
TEST_F(CliConventions, TheHelpDescribesTheRulesFileAndEveryOption) {
    const std::string rules = Run("help rules", false).Output;
    for (const char* part : {"[Options]", "NumRules=", "[Rule1]", "Area ", "Func ", "Wildcard",
                             "From (address)", "NOT Contains", "Protect", "EXE ", "Log "})
        EXPECT_TRUE(Has(rules, part)) << part << "\n" << rules;

    std::filesystem::create_directory(Data());
    const std::string listing = Run(Data() + " options", false).Output;
    // A line that starts with a non-space is a key. A line that starts with four spaces and is
    // longer than 10 characters is its description. Lines with fewer leading spaces, or shorter
    // ones, count as neither.
    size_t keys = 0, described = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            ++keys;
        } else if (line.rfind("    ", 0) == 0 && line.size() > 10) {
            ++described;
        }
    }
    EXPECT_GT(keys, 50u) << listing;
    // Every key has one description line: more than 50 keys, and as many descriptions.
    EXPECT_EQ(described, keys) << listing;
    EXPECT_TRUE(Has(listing, "TimeOut")) << listing;
    EXPECT_TRUE(Has(listing, "    seconds a server gets to answer\n")) << listing;
    const auto json = Run(Data() + " options --json", false).Output;
    EXPECT_TRUE(Has(json, "\"description\": \"seconds a server gets to answer\"")) << json;
}

// A folder the program may not write gives 77, the status of a refused permission. As root
// the mode would not count, so the program then runs as nobody.
TEST_F(CliConventions, AFolderThatMayNotBeWrittenIsAPermissionError) {
    std::filesystem::create_directory(Data());
    folder.Write("data/Quillmarsh.ini", "[Options]\r\n");
    // The parent stays searchable, but the data folder loses write permission for everyone.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Data().c_str(), 0555), 0);
    // Root ignores the mode bits, so as root the program runs as uid and gid 65534 with no extra
    // groups.
    const std::string as =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // HOME points at the temporary folder, standard error joins the output, and standard input is
    // empty, so no prompt can wait.
    const std::string command = as + "env HOME=" + folder.Path() + " " + std::getenv("QM_CLI") +
                                " " + Data() + " lists add allow a@example.com 2>&1 </dev/null";
    test::TCliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::array<char, 4096> buffer{};
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        result.Output.append(buffer.data(), got);
    const int status = pclose(pipe);
    // The mode is restored before any ASSERT can return early, so the temporary folder can still
    // be deleted.
    chmod(Data().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << result.Output;
    EXPECT_EQ(WEXITSTATUS(status), 77) << result.Output;
    EXPECT_TRUE(Has(result.Output, "Permission denied")) << result.Output;
}

// The program on a terminal of its own (a pseudo-terminal): what it prints, and keys typed
// on it as a user types them (Ctrl-C included).
class TOnTerminal {
public:
    explicit TOnTerminal(const std::string& command) {
        // forkpty makes the pseudo-terminal the child's controlling terminal and its standard
        // input, output and error; Master_ is the parent's end.
        Pid_ = forkpty(&Master_, nullptr, nullptr, nullptr);
        if (Pid_ == 0) {
            // "exec" makes the shell replace itself, so Pid_ is the program and signals sent to it
            // reach the program itself.
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            // Only reached if exec failed; _exit skips the parent's copies of destructors and
            // stdio flushing.
            _exit(127);
        }
    }
    // A child that was never reaped is killed and waited for, so no test leaves a process behind.
    ~TOnTerminal() {
        if (Pid_ > 0 && !Status_) {
            kill(Pid_, SIGKILL);
            waitpid(Pid_, nullptr, 0);
        }
        if (Master_ >= 0) close(Master_);
    }
    TOnTerminal(const TOnTerminal&) = delete;
    TOnTerminal& operator=(const TOnTerminal&) = delete;

    pid_t Pid() const { return Pid_; }
    // Reads what the program prints until text has appeared, for at most five seconds.
    bool WaitFor(const std::string& text) {
        // 100 rounds of at most 50 ms each give the five seconds.
        for (int i = 0; i < 100 && !Has(Output, text); ++i)
            ReadFor(50);
        return Has(Output, text);
    }
    void Type(const std::string& keys) {
        // A short write fails the test rather than sending part of the keys.
        ASSERT_EQ(write(Master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit status, waiting at most ten seconds; -1 when it did not exit normally.
    int Wait() {
        // 200 rounds with a 50 ms sleep each give about ten seconds. Reading meanwhile keeps the
        // pseudo-terminal's buffer from filling and blocking the program.
        for (int i = 0; i < 200 && !Status_; ++i) {
            int status = 0;
            if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
                Status_ = status;
            } else {
                // Once the program has closed the terminal, reading returns at once.
                ReadFor(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        // Collects whatever the program printed just before it exited.
        ReadFor(0);
        // -1 also covers a program killed by a signal or one that is still running.
        return Status_ && WIFEXITED(*Status_) ? WEXITSTATUS(*Status_) : -1;
    }
    // Whether the terminal echoes what is typed.
    bool Echoes() const {
        termios settings{};
        // The master end reports the pseudo-terminal's settings, so this checks that the program
        // turned echo back on after a password prompt.
        return tcgetattr(Master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    std::string Output;

private:
    // Waits up to ms for the first output, then drains without waiting. Once the child has closed
    // its end, read returns an error or zero and the loop ends.
    void ReadFor(int ms) {
        pollfd wait{Master_, POLLIN, 0};
        while (poll(&wait, 1, ms) > 0) {
            char buffer[4096];
            const ssize_t got = read(Master_, buffer, sizeof buffer);
            if (got <= 0) return;
            Output.append(buffer, static_cast<size_t>(got));
            ms = 0;
        }
    }
    int Master_ = -1;
    pid_t Pid_ = -1;
    // Set once waitpid has reaped the child; it also tells the destructor not to kill it.
    std::optional<int> Status_;
};

// Ctrl-C or SIGTERM at a question cancels: nothing is added or removed, the exit status is
// 130, and the terminal echoes again. No to 'account remove' is the status of any question
// answered no.
TEST_F(CliConventions, CancelledAndDeclinedQuestionsChangeNothing) {
    // Account 1 ("Kept") exists, so the cases can cancel a removal or a password change and check
    // that nothing changed.
    ASSERT_EQ(Run(Data() + " account add --name Kept --server h", true, "pw").Status, 0);
    const std::string cli = std::string(std::getenv("QM_CLI")) + " " + Data() + " ";
    const std::string options = folder.Read("data/Quillmarsh.ini");
    struct {
        std::string arguments;
        std::string prompt;
        std::string keys; // empty: SIGTERM
        int status;
        std::string says;
    } cases[] = {
        {"account add --name New --server h", "Password: ", "\x03", 130, "cancelled"},
        {"account add --name New --server h", "Password: ", "", 130, "cancelled"},
        {"account password 1", "Password: ", "\x03", 130, "cancelled"},
        {"account remove 1", "[y/N] ", "\x03", 130, "cancelled"},
        {"account remove 1", "[y/N] ", "n\r", 75, "Nothing removed."},
    };
    for (const auto& c : cases) {
        // Each case runs the program on a pseudo-terminal of its own and types only after the
        // prompt has appeared.
        TOnTerminal terminal(cli + c.arguments);
        ASSERT_TRUE(terminal.WaitFor(c.prompt)) << c.arguments << "\n" << terminal.Output;
        if (c.keys.empty())
            kill(terminal.Pid(), SIGTERM);
        else
            terminal.Type(c.keys);
        EXPECT_EQ(terminal.Wait(), c.status) << c.arguments << "\n" << terminal.Output;
        EXPECT_TRUE(Has(terminal.Output, c.says)) << c.arguments << "\n" << terminal.Output;
        // Whether cancelled or declined, the program must leave echo on.
        EXPECT_TRUE(terminal.Echoes()) << c.arguments;
        EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), options) << c.arguments;
    }
}

// Ctrl-C while a command talks to a server (here a deletion whose server stalls) ends it
// with 130, as for any command it cuts short.
TEST_F(CliConventions, CtrlCDuringADeletionIs130) {
    // The server greets, then stays silent for 8 s, so the deletion blocks while waiting for an
    // answer.
    test::TScriptedServer server{{test::Send, "+OK ready"}, {test::Pause, 8000}};
    ASSERT_EQ(Run(Data() + " account add --name A --server 127.0.0.1 --security 0 --port " +
                      std::to_string(server.Port()),
                  true, "pw")
                  .Status,
              0);
    // The 20 s timeout outlasts the server's pause, so only the signal can end the command.
    test::TChildProcess deletion(
        {std::getenv("QM_CLI"), Data(), "--timeout", "20", "delete", "1", "1", "uid-1"},
        {"XDG_DATA_HOME=" + folder.Path() + "share"}, folder.File("delete.out"));
    // 1.5 s lets the program connect and start waiting before SIGINT arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    deletion.Signal(SIGINT);
    const auto status = deletion.WaitOrKill(std::chrono::seconds(30));
    // The server is stopped before the assertions, so a failing ASSERT does not leave it running.
    server.Stop();
    ASSERT_TRUE(status) << folder.Read("delete.out");
    EXPECT_EQ(test::ExitCode(*status), 130) << folder.Read("delete.out");
}

// --message-file reads a pipe too (such as <(cmd)), within the same bound as a file.
TEST_F(CliConventions, TheChallengeTextMayComeFromAPipe) {
    std::filesystem::create_directory(Data());
    const std::string fifo = folder.File("message.pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while the program reads.
    std::thread writer([&] {
        std::ofstream out(fifo);
        out << "Answer with %number as the whole subject.\n";
    });
    auto result = Run(Data() + " autorespond set --message-file " + fifo);
    writer.join();
    EXPECT_EQ(result.Status, 0) << result.Output;
    EXPECT_TRUE(Has(Run(Data() + " autorespond").Output, "Answer with %number")) << result.Output;

    // The program stops reading at its bound: the writer then meets a closed pipe.
    signal(SIGPIPE, SIG_IGN);
    std::thread flood([&] {
        std::ofstream out(fifo);
        const std::string block(65536, 'x');
        // 20 blocks of 65536 bytes are 1,310,720 bytes; the loop stops early once the stream
        // fails.
        for (int i = 0; i < 20 && out; ++i) // 1.25 MB, beyond the bound
            out << block;
    });
    auto refused = Run(Data() + " autorespond set --message-file " + fifo);
    flood.join();
    // Text beyond the bound is a data error, 65.
    EXPECT_EQ(refused.Status, 65) << refused.Output;
    EXPECT_TRUE(Has(refused.Output, "holds more than")) << refused.Output;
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
    // The created folder has mode 0700: only the owner may read, write or enter it.
    EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(fresh + "/Quillmarsh.ini"));
}

// Runs the program with an environment of its own ("env" arguments), standard error joined.
test::TCliResult RunWithEnvironment(const std::string& environment, const std::string& arguments) {
    // env -u clears HOME and both XDG variables, so the program sees only the variables the test
    // names.
    const std::string command = "env -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME " + environment +
                                " " + std::getenv("QM_CLI") + " " + arguments + " 2>&1 </dev/null";
    test::TCliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the result stays default-constructed.
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        result.Output.append(buffer.data(), got);
    const int status = pclose(pipe);
    // -1 when the program did not exit normally, for instance when killed by a signal.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST_F(CliConventions, WithoutHomeTheProgramDoesNotGuess) {
    std::filesystem::create_directory(Data());
    // With no HOME and no data folder named, the program refuses with 78 rather than pick a
    // folder.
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
    // The default profile's folder exists under HOME, so "check" finds it with no data folder
    // named.
    std::filesystem::create_directories(folder.Path() + "home/.config/quillmarsh");
    const std::string home = "HOME=" + folder.Path() + "home";
    auto checked = RunWithEnvironment(home, "check --yes");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
    EXPECT_TRUE(Has(checked.Output, "No enabled accounts")) << checked.Output;
    // An unknown option is refused with 64 whether it follows the command or precedes it, with -q
    // or without.
    for (const char* arguments : {"check --bogus", "--bogus check", "-q --bogus check"}) {
        auto refused = RunWithEnvironment(home, arguments);
        EXPECT_EQ(refused.Status, 64) << arguments << "\n" << refused.Output;
        EXPECT_TRUE(Has(refused.Output, "unknown option '--bogus'")) << arguments << "\n"
                                                                     << refused.Output;
    }
}

} // namespace
} // namespace qm
