// quillmarsh-cli: the headless face of the engine, for cron, servers, tests and benchmarks.
#include "TCliHost.h"
#include "uCliCommands.h"

#include "config/uAccountStore.h"
#include "config/uOptions.h"
#include "core/uFolders.h"
#include "filtering/uAutorespond.h"
#include "filtering/uLists.h"
#include "filtering/uRulesFile.h"

#include <filesystem>
#include <iostream>
#include <set>

using namespace qm;
using namespace qm::cli;

namespace {

// The usage text, printed to standard output when help is asked for or no command is given, and to
// standard error after a usage error.
const char* const kUsage =
    "usage: quillmarsh-cli [--transcript FILE] [DATAFOLDER] COMMAND [ARGUMENTS]\n"
    "commands:\n"
    "  check [N] [--json]        check all enabled accounts, or account N alone\n"
    "  account list              list the accounts\n"
    "  account add --name NAME --server HOST [--port N] [--login USER] [--security 0-3]\n"
    "              [--smtp-server HOST] [--smtp-port N] [--smtp-security 0-3]\n"
    "                            add an account; the password is read from standard input\n"
    "  lists                     show the allow and block lists\n"
    "  lists add|remove allow|block ADDRESS\n"
    "                            change a list and save it\n"
    "  junk [N] [--json]         list the junk entries of every account, or of account N\n"
    "  delete N MSGNUM EXPECTED-UID\n"
    "                            delete one message, only when the server still gives it\n"
    "                            that unique identifier\n"
    "  delete-spam N             check account N, then delete its messages marked as spam\n"
    "  preview N MSGNUM [--json] show message MSGNUM of account N as the preview does: header\n"
    "                            lines, body text and parts\n"
    "  preview --junk FILE [--json]\n"
    "                            the same for a junk entry (or the path of a stored message)\n"
    "  save-part N MSGNUM INDEX FILE\n"
    "                            write part INDEX (as numbered by preview) decoded to FILE\n"
    "  autorespond               show the challenge settings\n"
    "  autorespond set [--subject TEXT] [--message-file FILE] [--id TEXT]\n"
    "                            change and save the challenge settings\n"
    "  rules                     list the rules\n"
    "  rules import FILE         add the rules of another rules file and save\n"
    "  run                       check on the timers until stopped (SIGINT or SIGTERM)\n"
    "DATAFOLDER defaults to $XDG_CONFIG_HOME/quillmarsh.\n"
    "--transcript FILE appends the POP3 and SMTP conversation to FILE, passwords masked.\n";

// Decides whether the first argument left after --transcript is a command word or a data folder,
// so a folder named like one of these words, such as "check", is taken as the command. The help
// spellings are here so they are not taken for a folder.
const std::set<std::string> kCommands = {
    "check", "account", "lists",  "junk", "delete",  "delete-spam", "autorespond", "rules",
    "run",   "help",    "--help", "-h",   "preview", "save-part",   "options"};

// Takes the arguments in a fixed order: an optional --transcript pair, an optional data folder,
// then the command and its arguments. Returns the exit status; usage mistakes are thrown as
// TUsageError for main to report.
int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string transcriptFile;
    // Only the very first argument is looked at; written after the data folder, "--transcript"
    // would be taken as the command and refused as unknown.
    if (!args.empty() && args[0] == "--transcript") {
        if (args.size() < 2 || args[1].empty()) throw TUsageError("--transcript needs a file name");
        // Made absolute against the working directory at start-up, so "t.log" run from /home/u
        // becomes /home/u/t.log.
        transcriptFile = std::filesystem::absolute(args[1]).string();
        args.erase(args.begin(), args.begin() + 2);
    }
    std::string dataFolder;
    // A word counts as a data folder only when it is neither a command nor starts with "-": "mail
    // check 2" gives the folder "mail", while "-x check" leaves "-x" to be refused as an unknown
    // command.
    if (!args.empty() && !kCommands.count(args[0]) && args[0].rfind("-", 0) != 0) {
        dataFolder = args[0];
        args.erase(args.begin());
    }
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        // No command at all exits with 2, as a usage error does; an explicit help request exits
        // with 0.
        return args.empty() ? 2 : 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (!kCommands.count(command)) throw TUsageError("unknown command '" + command + "'");

    // An empty dataFolder leaves the choice of folder to ResolveFolders.
    TFolders folders = ResolveFolders(dataFolder, "/proc/self/exe");
    bool adding = command == "account" && !args.empty() && args[0] == "add";
    if (!std::filesystem::is_directory(folders.DataFolder)) {
        // A missing folder is created only for "account add" with no folder named on the command
        // line; a named folder that does not exist is always an error, so a mistyped path never
        // produces a fresh, empty folder.
        if (!dataFolder.empty() || !adding) {
            std::cerr << "quillmarsh-cli: data folder " << folders.DataFolder
                      << " does not exist\n";
            return 2;
        }
        std::filesystem::create_directories(folders.DataFolder);
        // Replaces the folder's mode with read, write and search for the owner alone (0700).
        std::filesystem::permissions(folders.DataFolder, std::filesystem::perms::owner_all);
    }
    // A non-empty result describes what is wrong with the options file; the run stops with 2
    // before the engine is built or anything is loaded.
    std::string problem = OptionsFileProblem(folders.OptionsFile());
    if (!problem.empty()) {
        std::cerr << "quillmarsh-cli: " << problem << "\n";
        return 2;
    }

    // The host and the engine refer to each other: the engine takes the host by reference, and the
    // host gets the engine's address before any loading starts.
    TCliHost host;
    TSystemClock clock;
    TEngine engine(host, clock, folders);
    host.SetEngine(&engine);
    // The start-up order of the program: options, lists, accounts, rules, challenge.
    LoadOptions(engine);
    // Assigned after LoadOptions, so the command-line value stays whatever the options load.
    engine.TranscriptFile = transcriptFile;
    LoadLists(engine);
    LoadAccounts(engine);
    LoadRules(engine);
    LoadAutorespond(engine);

    // The help words have already returned, so every other word in kCommands matches one of these
    // tests except "run", which falls through to the last line.
    if (command == "check") return CommandCheck(engine, args);
    if (command == "account") return CommandAccount(engine, args);
    if (command == "lists") return CommandLists(engine, args);
    if (command == "junk") return CommandJunk(engine, args);
    if (command == "autorespond") return CommandAutorespond(engine, args);
    if (command == "rules") return CommandRules(engine, args);
    if (command == "delete") return CommandDelete(engine, args);
    if (command == "delete-spam") return CommandDeleteSpam(engine, args);
    if (command == "preview") return CommandPreview(engine, args);
    if (command == "save-part") return CommandSavePart(engine, args);
    if (command == "options") return CommandOptions(engine, args);
    return CommandRun(engine, args);
}

} // namespace

// Maps exceptions to exit statuses: a usage error gives 2 with the usage text, any other
// std::exception gives 1 with its message alone.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const TUsageError& error) {
        // Caught before std::exception, so a usage error that is also a std::exception still gets
        // the usage text and status 2.
        std::cerr << "quillmarsh-cli: " << error.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-cli: " << error.what() << "\n";
        return 1;
    }
}
