// The record of when each address was last challenged: kept beside the account's junk index,
// so that one sender gets at most one challenge within the challenge interval.
#pragma once

#include "core/uObjects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm {

class TConfiguration;

// The address in lower case, as the record keys it, to the time it was challenged in
// seconds since 1970.
using TChallengeRecord = std::unordered_map<std::string, int64_t>;

// "Accounts/<index name>.challenged": beside the account's junk index, named after it.
std::string ChallengeRecordPath(const TConfiguration& engine, const TAccountItem& account);

// Reads the account's record. A missing, unreadable or damaged file gives what could be
// read: the worst a lost record costs is one more challenge to an address.
TChallengeRecord LoadChallengeRecord(const TConfiguration& engine, const TAccountItem& account);
// Replaces the record durably; an empty record removes the file. Throws std::runtime_error
// when it cannot be written.
void SaveChallengeRecord(const TConfiguration& engine, const TAccountItem& account,
                         const TChallengeRecord& record);

// The file's lines: the time in seconds, a tab, the address. Lines that are not of that
// form are left out; an address named twice keeps its latest time.
TChallengeRecord ParseChallengeRecord(std::string_view text);
std::string FormatChallengeRecord(const TChallengeRecord& record);

// The key of an address in the record: compared without regard to case.
std::string ChallengeKey(std::string_view address);

// Drops the entries that no longer hold an address back: challenged hours or more before
// now, or stamped more than hours after it (a clock set back must not silence an address
// for good).
void ExpireChallenges(TChallengeRecord& record, int64_t now, int32_t hours);

} // namespace qm
