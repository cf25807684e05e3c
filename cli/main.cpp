// quillmarsh-cli: the headless face of the engine, for cron, servers, tests and benchmarks.
#include "TCliHost.h"
#include "uCliArguments.h"
#include "uCliCommands.h"
#include "uCliDebug.h"
#include "uCliExit.h"
#include "uCliOutput.h"
#include "uCliText.h"
#include "uCliUsage.h"
#include "uCliVersion.h"

#include "config/uAccountStore.h"
#include "config/uOptions.h"
#include "core/uFolders.h"
#include "filtering/uAutorespond.h"
#include "filtering/uLists.h"
#include "filtering/uRulesFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace qm;
using namespace qm::cli;

namespace {

// Without HOME the default folders would be guessed (/tmp); refuse instead, unless every
// folder the program uses is named: DATAFOLDER (a whole profile), or both XDG_CONFIG_HOME
// and XDG_DATA_HOME.
void RequireHome(const std::string& dataFolder) {
    auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    auto absolute = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value == '/';
    };
    std::error_code ignored;
    const auto executable = std::filesystem::canonical("/proc/self/exe", ignored);
    if (!executable.empty() && std::filesystem::exists(executable.parent_path() / "portable"))
        return;
    if (given("HOME") || !dataFolder.empty()) return;
    if (!absolute("XDG_CONFIG_HOME") || !absolute("XDG_DATA_HOME"))
        throw TConfigError("HOME is not set, so there is no default place for the data; set "
                           "HOME, or XDG_CONFIG_HOME and XDG_DATA_HOME");
}

// Whether what the command prints on standard output is notes that -q silences, rather
// than what was asked for: listings, a message, a JSON document, a dry run, a test's report.
bool OutputIsNotes(const std::string& command, const std::vector<std::string>& args) {
    auto has = [&](const char* flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    if (command == "check") return !has("--json") && !has("--dry-run");
    if (command == "account") return args.empty() || (args[0] != "list" && args[0] != "test");
    if (command == "lists" || command == "autorespond" || command == "rules") return !args.empty();
    if (command == "options") return !args.empty() && args[0] == "set";
    return command == "run" || command == "delete" || command == "delete-spam";
}

int RunCommand(TEngine& engine, const std::string& command, const std::vector<std::string>& args);

int Run(int argc, char** argv) {
    const TCliArguments parsed = ParseArguments({argv + 1, argv + argc});
    Verbosity() = parsed.Quiet     ? TVerbosity::Quiet
                  : parsed.Verbose ? TVerbosity::Verbose
                                   : TVerbosity::Normal;
    if (parsed.Version) {
        std::cout << VersionText();
        return kExitOk;
    }
    if (parsed.Help) {
        const TCommandHelp* command = FindCommand(parsed.Command);
        std::cout << (command ? CommandHelpText(*command) : UsageText());
        return kExitOk;
    }
    if (parsed.Command == "help") {
        if (parsed.Args.empty()) {
            std::cout << UsageText();
            return kExitOk;
        }
        const TCommandHelp* command = FindCommand(parsed.Args[0]);
        if (!command) throw TUsageError("no help for '" + parsed.Args[0] + "': not a command");
        std::cout << CommandHelpText(*command);
        return kExitOk;
    }
    if (parsed.Command.empty()) {
        std::cerr << UsageText();
        return kExitUsage;
    }
    // -q keeps errors and the output asked for: a command's notes (what it changed, a
    // check's report) go nowhere, and the host holds its notices.
    if (parsed.Quiet && OutputIsNotes(parsed.Command, parsed.Args)) std::cout.rdbuf(nullptr);
    const std::string& dataFolder = parsed.DataFolder;
    const std::string& command = parsed.Command;
    std::vector<std::string> args = parsed.Args;
    RequireHome(dataFolder);

    TFolders folders = ResolveFolders(dataFolder, "/proc/self/exe");
    SayVerbose("data folder " + folders.DataFolder + ", junk store in " + folders.ProgramFolder);
    bool adding = command == "account" && !args.empty() && args[0] == "add";
    // Without its trailing '/': a file at the path is then seen as a file, not as missing.
    const std::filesystem::path named = std::filesystem::path(folders.DataFolder).parent_path();
    std::error_code ignored;
    if (std::filesystem::exists(named, ignored) && !std::filesystem::is_directory(named, ignored))
        throw TNoInputError(named.string() + " is a file, not a folder");
    if (!std::filesystem::is_directory(folders.DataFolder)) {
        if (!adding)
            throw TNoInputError("data folder " + folders.DataFolder +
                                " does not exist; 'account add' creates it");
        std::filesystem::create_directories(folders.DataFolder);
        std::filesystem::permissions(folders.DataFolder, std::filesystem::perms::owner_all);
        SayVerbose("created " + folders.DataFolder);
    }
    std::string problem = OptionsFileProblem(folders.OptionsFile());
    if (!problem.empty()) throw TDataError(problem);

    TCliHost host;
    TSystemClock clock;
    TEngine engine(host, clock, folders);
    host.SetEngine(&engine);
    // The start-up order of the program: options, lists, accounts, rules, challenge.
    LoadOptions(engine.Config);
    // The options command shows and saves the options themselves: it keeps the file's value.
    if (parsed.TimeOut && command != "options") engine.Config.Options.TimeOut = *parsed.TimeOut;
    SayVerbose("a server gets " + std::to_string(engine.Config.Options.TimeOut) + " s to answer");
    engine.Config.TranscriptFile = parsed.TranscriptFile;
    if (parsed.Debug) engine.Config.TranscriptEcho = DebugEcho();
    SetAdviceProgram(dataFolder);
    LoadLists(engine.Filter);
    LoadAccounts(engine.Config);
    LoadRules(engine.Filter);
    LoadAutorespond(engine.Filter);

    const int status = RunCommand(engine, command, args);
    // Ctrl-C or SIGTERM ends run as asked; any other command it cut short.
    if (command != "run" && TCliHost::StopRequested()) {
        std::cerr << "quillmarsh-cli: stopped\n";
        return kExitInterrupted;
    }
    return status;
}

int RunCommand(TEngine& engine, const std::string& command, const std::vector<std::string>& args) {
    if (command == "check") return CommandCheck(engine, args);
    if (command == "account") return CommandAccount(engine, args);
    if (command == "lists") return CommandLists(engine.Filter, args);
    if (command == "junk") return CommandJunk(engine, args);
    if (command == "autorespond") return CommandAutorespond(engine.Filter, args);
    if (command == "rules") return CommandRules(engine, args);
    if (command == "delete") return CommandDelete(engine, args);
    if (command == "delete-spam") return CommandDeleteSpam(engine, args);
    if (command == "preview") return CommandPreview(engine, args);
    if (command == "save-part") return CommandSavePart(engine, args);
    if (command == "options") return CommandOptions(engine.Config, args);
    if (command == "run") return CommandRun(engine, args);
    throw TUsageError("'" + command + "' is not part of this build");
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const TUsageError& error) {
        std::cerr << "quillmarsh-cli: " << error.what()
                  << "\n(see 'quillmarsh-cli --help', or 'quillmarsh-cli help COMMAND')\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        // The reason may quote a server's reply or a file's contents.
        std::cerr << "quillmarsh-cli: " << VisibleLines(error.what()) << "\n";
        // A failure that Ctrl-C or SIGTERM brought about is the stop's.
        return TCliHost::StopRequested() ? kExitInterrupted : ExitCodeFor(error);
    }
}
