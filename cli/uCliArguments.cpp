// Splitting the command line. Global options may come before the command, like git's, or
// after it where they cannot be the value of the command's own option.
#include "uCliArguments.h"

#include "uCliCommands.h"
#include "uCliUsage.h"

#include <filesystem>
#include <set>

namespace qm::cli {
namespace {

// The commands' own options that take no value: a word after one of them is not its value.
const std::set<std::string> kFlagsWithoutValue = {
    "--json", "--dry-run", "--yes", "--force", "--trust-existing", "--smtp-password-stdin"};

bool TakesValue(const std::string& option) {
    return option.rfind("--", 0) == 0 && !kFlagsWithoutValue.count(option);
}

int TimeOutValue(const std::vector<std::string>& words, size_t at) {
    if (at + 1 >= words.size()) throw TUsageError("--timeout needs a value");
    return ParseNumber(words[at + 1], "--timeout", 1, 3600);
}

// Takes the global options from words[at] on; returns the position of the first other word.
// An unknown option is an error when strict, else the first other word: after the first
// word it may be the command's own flag ("check --dry-run").
// When leading is given, a command's own flag (--json, --yes, ...) before the command is
// kept there, to join the command's arguments.
size_t TakeGlobalOptions(const std::vector<std::string>& words, size_t at, TCliArguments& out,
                         bool strict = true, std::vector<std::string>* leading = nullptr) {
    while (at < words.size()) {
        const std::string& word = words[at];
        if (word == "-h" || word == "--help") {
            out.Help = true;
        } else if (word == "--version") {
            out.Version = true;
        } else if (word == "-q") {
            out.Quiet = true;
        } else if (word == "-v") {
            out.Verbose = true;
        } else if (word == "--debug") {
            out.Debug = true;
        } else if (word == "--timeout") {
            out.TimeOut = TimeOutValue(words, at);
            ++at;
        } else if (word == "--transcript") {
            if (at + 1 >= words.size() || words[at + 1].empty())
                throw TUsageError("--transcript needs a file name");
            out.TranscriptFile = std::filesystem::absolute(words[at + 1]).string();
            ++at;
        } else if (leading && kFlagsWithoutValue.count(word)) {
            leading->push_back(word);
        } else if (word.rfind("-", 0) == 0 && strict) {
            throw TUsageError("unknown option '" + word + "'");
        } else {
            break;
        }
        ++at;
    }
    return at;
}

// The first word is the data folder when it holds a '/', names an existing folder, or is
// followed by a command. A command name is a data folder only when it names an existing
// folder and a command follows ("help check" is help on check).
bool IsDataFolder(const std::string& word, const std::string& next) {
    if (word.find('/') != std::string::npos) return true;
    const bool nextIsCommand = FindCommand(next) != nullptr;
    std::error_code ignored;
    const bool isFolder = std::filesystem::is_directory(word, ignored);
    if (FindCommand(word)) return word != "help" && isFolder && nextIsCommand;
    return nextIsCommand || isFolder;
}

std::string UnknownCommand(const std::string& word) {
    std::string message = "unknown command '" + word + "'";
    const std::string suggestion = SuggestCommand(word);
    if (!suggestion.empty()) message += "; did you mean '" + suggestion + "'?";
    return message;
}

} // namespace

TCliArguments ParseArguments(const std::vector<std::string>& words) {
    TCliArguments out;
    std::vector<std::string> leading; // the command's own flags given before it
    size_t at = TakeGlobalOptions(words, 0, out, true, &leading);
    if (at < words.size()) {
        const size_t next = TakeGlobalOptions(words, at + 1, out, false);
        if (IsDataFolder(words[at], next < words.size() ? words[next] : std::string())) {
            out.DataFolder = words[at];
            at = TakeGlobalOptions(words, at + 1, out, true, &leading);
        }
    }
    if (at >= words.size()) return out;
    out.Command = words[at];
    if (out.Command.rfind("-", 0) == 0) throw TUsageError("unknown option '" + out.Command + "'");
    if (!FindCommand(out.Command)) throw TUsageError(UnknownCommand(out.Command));

    // The rest: the command's arguments, with any global option that is not the value of
    // the command's own option taken out.
    for (size_t i = at + 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool isValue =
            !out.Args.empty() && words[i - 1] == out.Args.back() && TakesValue(out.Args.back());
        if (!isValue && (word == "-h" || word == "--help")) {
            out.Help = true;
        } else if (!isValue && word == "-q") {
            out.Quiet = true;
        } else if (!isValue && word == "-v") {
            out.Verbose = true;
        } else if (!isValue && word == "--debug") {
            out.Debug = true;
        } else if (!isValue && word == "--timeout") {
            out.TimeOut = TimeOutValue(words, i);
            ++i;
        } else {
            out.Args.push_back(word);
        }
    }
    out.Args.insert(out.Args.end(), leading.begin(), leading.end());
    return out;
}

} // namespace qm::cli
