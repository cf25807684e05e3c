// The commands of quillmarsh-cli with their summaries and help texts, and the usage.
#pragma once

#include <string>
#include <vector>

namespace qm::cli {

struct TCommandHelp {
    const char* Name;
    const char* Summary; // one line, for the usage
    const char* Help;    // synopsis, options and examples, for "help COMMAND"
};

const std::vector<TCommandHelp>& CommandTable();
// The command of that name, or nullptr.
const TCommandHelp* FindCommand(const std::string& name);
// The usage: synopsis, global options, commands, the data folder rule and the exit statuses.
std::string UsageText();
// The command's own help text, under its synopsis line.
std::string CommandHelpText(const TCommandHelp& command);
// The command name nearest to a mistyped word, or empty when none is near.
std::string SuggestCommand(const std::string& word);

} // namespace qm::cli
