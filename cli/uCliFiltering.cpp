// The list, junk, challenge and rules commands.
#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "core/uDateTime.h"
#include "core/uFiles.h"
#include "core/uText.h"
#include "filtering/uAutorespond.h"
#include "filtering/uLists.h"
#include "filtering/uRules.h"
#include "filtering/uRulesFile.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm::cli {
namespace {

// Prints the title with the entry count, as "Allow List (2)", then each entry on its own line,
// indented by two spaces and passed through VisibleText.
void PrintList(const char* title, const std::vector<std::string>& list) {
    std::cout << title << " (" << list.size() << ")\n";
    for (const auto& entry : list)
        std::cout << "  " << VisibleText(entry) << "\n";
}

// Builds one junk entry as a JSON object for junk --json: the date is the text from
// FormatDateTime, and the size stays a number.
nlohmann::json JunkJson(const TEngine& engine, const TJunkEntry& entry) {
    (void)engine;
    return {{"fromAddress", entry.FromAddress},
            {"subject", entry.Subject},
            {"to", entry.To},
            {"fileName", entry.FileName},
            {"date", FormatDateTime(entry.Date)},
            {"size", entry.Size}};
}

// The whole of a file or of a pipe (such as <(cmd) or /dev/stdin), at most maxBytes of it.
std::string ReadFileOrPipe(const std::string& path, size_t maxBytes) {
    // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of any child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing path, or a missing folder on it, becomes TNoInputError (exit 66). Any other
        // failure keeps its errno in a system_error, which ExitCodeFor maps, so EACCES gives 77.
        if (errno == ENOENT || errno == ENOTDIR) throw TNoInputError(path + " does not exist");
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    }
    // Closes the descriptor on every way out of the function, each return and each throw below.
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closing{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    // A directory, a device or a socket is refused as a data error (exit 65) before anything is
    // read. So /dev/stdin passes only when standard input comes from a file or a pipe, not from a
    // terminal.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        throw TDataError("cannot read " + path + ": neither a file nor a pipe");
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        if (got == 0) return text;
        // Written as a subtraction so that nothing can overflow; text.size() never passes
        // maxBytes, because each append first passes this test. With maxBytes 1048576 and 1000000
        // bytes kept, a read of 65536 fails, since 65536 > 48576; an input of exactly maxBytes is
        // accepted.
        if (static_cast<size_t>(got) > maxBytes - text.size())
            throw TDataError(path + " holds more than " + std::to_string(maxBytes) + " bytes");
        text.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

// With no arguments, prints both lists. With "import" first, passes all its arguments on to
// CommandListsImport. Otherwise it takes exactly add|remove, allow|block and one address.
int CommandLists(TFilterData& filter, const std::vector<std::string>& args) {
    TLists& lists = filter.Lists;
    if (!args.empty() && args[0] == "import") return CommandListsImport(filter, args);
    if (args.empty()) {
        PrintList("Allow List", lists.AllowList);
        PrintList("Block List", lists.BlockList);
        return 0;
    }
    if (args.size() != 3 || (args[0] != "add" && args[0] != "remove") ||
        (args[1] != "allow" && args[1] != "block"))
        throw TUsageError("lists takes: add|remove allow|block ADDRESS");
    const std::string& address = args[2];
    if (address.find_first_of("\r\n") != std::string::npos)
        throw TUsageError("an entry is one line");
    bool allow = args[1] == "allow";
    std::vector<std::string>& list = allow ? lists.AllowList : lists.BlockList;
    if (args[0] == "add") {
        // AddAddress also gets the sorted copy of the chosen list. False means the address is
        // already there, which is reported with status 0, and nothing is saved.
        if (!AddAddress(list, allow ? lists.AllowSorted : lists.BlockSorted, address)) {
            std::cout << address << " is already on the list.\n";
            return 0;
        }
    } else if (RemoveAddress(list, address) == 0) {
        std::cerr << address << " is not on the list.\n";
        return kExitData;
    }
    SaveLists(filter);
    std::cout << (args[0] == "add" ? "Added " : "Removed ") << address << "\n";
    return 0;
}

// --json may stand anywhere. The first other argument picks one account, and a second one is a
// usage error; only stays 0, meaning every account, when none is given.
int CommandJunk(TEngine& engine, const std::vector<std::string>& args) {
    bool json = false;
    int only = 0;
    for (const auto& arg : args) {
        if (arg == "--json")
            json = true;
        else if (only == 0)
            only = AccountArgument(engine.Config, arg);
        else
            throw TUsageError("unexpected argument '" + arg + "'");
    }
    nlohmann::json accounts = nlohmann::json::array();
    for (int n = 1; n <= engine.Config.AccountCount(); ++n) {
        if (only != 0 && n != only) continue;
        const TAccountItem& account = engine.Config.Account(engine.Config.IdAt(n));
        // With --json, each account is collected as number, name and junk entries, and all are
        // printed once at the end. Without it, each account is printed as it is reached.
        if (json) {
            nlohmann::json entries = nlohmann::json::array();
            for (const TJunkEntry& entry : account.JunkList)
                entries.push_back(JunkJson(engine, entry));
            accounts.push_back({{"number", n}, {"name", account.Name}, {"junk", entries}});
            continue;
        }
        std::cout << n << ". " << VisibleText(account.Name) << ": " << account.JunkList.size()
                  << " junk entries\n";
        for (const TJunkEntry& entry : account.JunkList)
            std::cout << "   " << VisibleText(entry.FromAddress) << " | "
                      << VisibleText(entry.Subject) << " | " << FormatDateTime(entry.Date) << " | "
                      << entry.Size << " KB | " << VisibleText(entry.FileName) << "\n";
    }
    // error_handler_t::replace puts U+FFFD in place of bytes that are not valid UTF-8, where dump
    // would otherwise throw.
    if (json)
        std::cout << nlohmann::json{{"accounts", accounts}}.dump(
                         2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    return 0;
}

int CommandAutorespond(TFilterData& filter, const std::vector<std::string>& args) {
    TAutorespond& settings = filter.Autorespond;
    if (args.empty()) {
        std::cout << "Subject: " << VisibleText(settings.AutorespondSubject) << "\n"
                  << "ID: " << VisibleText(settings.AutorespondID) << "\n"
                  << "Message:\n"
                  << VisibleLines(settings.AutorespondMessage) << "\n";
        return 0;
    }
    // The option and value pairs make the count odd: "set --subject Hi" has 3 and passes, while
    // "set --subject" (2) and "set --subject Hi --id" (4) are refused.
    if (args[0] != "set" || args.size() < 3 || args.size() % 2 == 0)
        throw TUsageError("autorespond set takes --subject TEXT, --message-file FILE, --id TEXT");
    // Changes go to a copy, so an option that fails part way, such as a bad ID or an unreadable
    // file, leaves the settings as they were. A later pair for the same option wins.
    TAutorespond changed = settings;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string& value = args[i + 1];
        if (args[i] == "--subject") {
            changed.AutorespondSubject = value;
        } else if (args[i] == "--id") {
            CheckAutorespondID(value);
            changed.AutorespondID = value;
        } else if (args[i] == "--message-file") {
            // The message holds at most 4096 bytes; a megabyte leaves room for any line ends.
            RequireInputFile(value);
            const std::string text = ReadFileOrPipe(value, 1024 * 1024);
            // The message's lines are separated by CR LF, whatever the file used.
            std::string message;
            for (const auto& line : SplitLines(text))
                message += (message.empty() ? "" : "\r\n") + line;
            changed.AutorespondMessage = message;
        } else {
            throw TUsageError("unknown option '" + args[i] + "'");
        }
    }
    // Checked on the merged copy after every pair, so a subject or ID kept from before is held to
    // the same rule.
    if (changed.AutorespondSubject.find_first_of("\r\n") != std::string::npos ||
        changed.AutorespondID.find_first_of("\r\n") != std::string::npos)
        throw TUsageError("the subject and the ID are one line each");
    settings = changed;
    SaveAutorespond(filter);
    std::cout << "Saved the challenge settings.\n";
    return 0;
}

int CommandRules(TEngine& engine, const std::vector<std::string>& args) {
    // CommandRulesOrder returns a negative number for arguments that are not its own; any other
    // value is its exit status and ends the command.
    if (int status = CommandRulesOrder(engine.Filter, args); status >= 0) return status;
    if (args.size() == 2 && args[0] == "import") {
        // The count before the import gives how many rules were added: 3 before and 7 after prints
        // "Imported 4 rules."
        size_t before = engine.Filter.Rules.Count();
        RequireInputFile(args[1]);
        try {
            ImportRules(engine.Filter, args[1]);
        } catch (const EBusy&) {
            throw;
        } catch (const std::runtime_error& error) {
            throw TDataError(error.what()); // a file that cannot be read as rules
        }
        // An import that adds nothing is a data error, and nothing is saved.
        if (engine.Filter.Rules.Count() == before)
            throw TDataError("no rules in " + args[1] + ": it holds no [Rule1] section");
        SaveRules(engine.Filter);
        std::cout << "Imported " << engine.Filter.Rules.Count() - before << " rules.\n";
        return 0;
    }
    if (!args.empty()) throw TUsageError("rules takes nothing, or: import FILE");
    int number = 0;
    for (const TRuleItem& rule : engine.Filter.Rules) {
        std::string actions;
        // Joins the actions that are set with ", ": a rule with Protect and Spam shows "protect,
        // spam", and one with none shows "nothing".
        auto add = [&](bool on, const char* word) {
            if (on) actions += std::string(actions.empty() ? "" : ", ") + word;
        };
        add(rule.Protect, "protect");
        add(rule.Delete, "delete");
        add(rule.Ignore, "ignore");
        add(rule.Important, "important");
        add(rule.Spam, "spam");
        add(!rule.Wav.empty(), "sound");
        add(!rule.EXE.empty(), "program");
        // A positive Account shows the account's number, a negative one shows a removed account,
        // and 0 adds nothing.
        std::cout << ++number << ". " << VisibleText(rule.Name)
                  << (rule.Enabled ? "" : " (disabled)") << ": " << AreaName(rule.Area) << " "
                  << FuncName(rule.Func) << " \"" << VisibleText(rule.Text) << "\""
                  << (rule.Account > 0   ? " on account " + std::to_string(rule.Account)
                      : rule.Account < 0 ? std::string(" on a removed account")
                                         : std::string())
                  << (rule.New ? ", new mail only" : "") << " -> "
                  << (actions.empty() ? "nothing" : actions) << "\n";
    }
    if (number == 0) std::cout << "No rules.\n";
    return 0;
}

} // namespace qm::cli
