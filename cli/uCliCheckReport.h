// What 'check' tells about each account's check beyond its status line: the counts, the
// challenges not sent and a junk store not written, in plain text and in JSON; and the exit
// status that follows from them.
#pragma once

#include "checking/uEngine.h"
#include "core/uCheckSummary.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string_view>
#include <vector>

namespace qm::cli {

// The lines under an account's status line: one with the counts, when there is anything to
// count, and one for each challenge not sent and for a junk store not written. Nothing for
// a check that did nothing. A junk store error that status (the account's status line,
// printed above) names already is not repeated.
void PrintCheckSummary(std::ostream& out, const TCheckSummary& summary,
                       const std::string& status = {});

// The summary's keys of an account in 'check --json': challengesFailed (an array of
// {"permanent", "reason", "to"}), challengesSent, deletedAsBlocked, deletedByRule,
// junkStoreError (null or the reason) and junked.
nlohmann::json CheckSummaryJson(const TCheckSummary& summary);

// Writes the members of object whose keys sort from first (inclusive) to last (exclusive),
// each as "\n<indent>\"key\": value,", the value dumped with an indent of 2 and moved right
// by indent: how a streamed document puts them between the members it writes itself.
void WriteJsonMembers(std::ostream& out, const nlohmann::json& object, std::string_view first,
                      std::string_view last, size_t indent);

// 77 when a server refused an account's login; 0 when every checked account was checked and
// everything it owed went out; 75 when a
// check failed, a junk store could not be written, or a challenge failed for a reason a
// later try may mend; otherwise 69 when a challenge was refused for good (a 5xx reply).
int CheckExitStatus(const TConfiguration& config, const std::vector<int>& checked);

} // namespace qm::cli
