// The rules log "Rules.log": one tab-separated line for every action a rule or the block
// list carried out, for the user to read.
#pragma once

#include "core/uGlobal.h"

#include <string>

namespace qm {

// "Rules.log" in the data folder.
std::string RulesLogPath(const TEngine& engine);

// With the LogRules option on, appends the line "date TAB action TAB rule TAB from TAB
// subject TAB account" (CR LF ended), creating the file owner-only with a header line first
// when it does not exist. A line that cannot be written is dropped: the log is a diagnostic
// aid and never stops the filtering of a message.
void LogRule(TEngine& engine, const std::string& action, const std::string& ruleName,
             const std::string& fromText, const std::string& subject,
             const std::string& accountName);

} // namespace qm
