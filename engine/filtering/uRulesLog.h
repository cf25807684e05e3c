// The rules log "Rules.log": one tab-separated line for every action a rule or the block
// list carried out, for the user to read.
#pragma once

#include "config/uConfiguration.h"

#include <string>

namespace qm {

// Where rule actions are logged and whether they are: the clock, the log file and the
// LogRules option, all the log needs.
struct TRulesLog {
    const TClock& Clock;
    std::string Path; // "Rules.log" in the data folder
    bool Enabled = false;
};
TRulesLog RulesLogOf(const TConfiguration& config);

// With the LogRules option on, appends the line "date TAB action TAB rule TAB from TAB
// subject TAB account" (CR LF ended), creating the file owner-only with a header line first
// when it does not exist. A line that cannot be written is dropped: the log is a diagnostic
// aid and never stops the filtering of a message.
void LogRule(const TRulesLog& log, const std::string& action, const std::string& ruleName,
             const std::string& fromText, const std::string& subject,
             const std::string& accountName);

} // namespace qm
