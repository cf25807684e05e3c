// The record of when each address was last challenged: kept beside the account's junk index,
// so that one sender gets at most one challenge within the challenge interval.
#pragma once

#include "core/uObjects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The challenges planned and not yet sent, in a file of their own beside the record
// ("Accounts/<index name>.unsent"), so that a program that does not know it still reads the
// record. A challenge goes on it before it is handed to the outgoing server and leaves it
// once the server accepted it (250) or refused it for good (5xx); after a kill or a
// temporary failure (no connection, 4xx, a time-out, a certificate refused) a later check
// tries it again, at most kMaxChallengeTries times within the retry window.
constexpr int32_t kMaxChallengeTries = 3;

struct TUnsentChallenge {
    std::string JunkFile;  // the junk entry of the message it answers: names it in the file
    std::string Recipient; // as the message gave it
    std::string MsgId;     // of the junked message, for In-Reply-To; may be empty
    std::string Subject;   // of the junked message, for the rules log; one line
    int64_t Planned = 0;   // when it was planned, in seconds since 1970
    int64_t LastTry = 0;   // when the last failed try ended; 0: none failed yet
    int32_t Tries = 0;     // the tries that failed for the time being
    bool operator==(const TUnsentChallenge&) const = default;
};

// In the order they were planned; each junk file at most once.
using TUnsentChallenges = std::vector<TUnsentChallenge>;

std::string UnsentChallengesPath(const TConfiguration& engine, const TAccountItem& account);
// The sending's journal of challenges started, accepted and failed, by junk file name.
std::string ChallengeJournalPath(const TConfiguration& engine, const TAccountItem& account);

// Reads the account's unsent challenges; a missing or damaged file gives what could be read
// (a lost line costs that sender the challenge's repetition, never mail).
TUnsentChallenges LoadUnsentChallenges(const TConfiguration& engine, const TAccountItem& account);
// The unsent challenges without those the sending's journal shows accepted, or started and
// never ended (a process killed meanwhile: the server may have taken it, and a challenge must
// never go out twice); the list is then rewritten without them and the journal removed. For
// the start of a check's challenges, under the profile's lock, while no sending runs.
TUnsentChallenges TakeUnsentChallenges(const TConfiguration& engine, const TAccountItem& account);
// Drops from unsent the challenges whose last step in journal ("S name", "A name" or "F name"
// lines) is a start or an acceptance; a failed one stays to be tried again.
void DropJournalledChallenges(TUnsentChallenges& unsent, std::string_view journal);
// Replaces them durably; none removes the file. Throws std::runtime_error when it cannot be
// written.
void SaveUnsentChallenges(const TConfiguration& engine, const TAccountItem& account,
                          const TUnsentChallenges& unsent);

// One line each: planned, last try and tries in decimal, the junk file name, the recipient,
// the Message-ID and the subject, separated by tabs. Lines not of that form are left out; a
// junk file named twice keeps its first line. Control characters of the subject are written
// as blanks.
TUnsentChallenges ParseUnsentChallenges(std::string_view text);
std::string FormatUnsentChallenges(const TUnsentChallenges& unsent);

// The span, in hours, within which an unsent challenge is tried again: the challenge interval,
// or a day when the interval is 0.
int32_t ChallengeRetryHours(int32_t challengeInterval);
// Whether the challenge is to be tried now: tries are left, it is within the retry window,
// and the pause after its last failed try (ten minutes after the first, an hour after the
// second, never more than a third of the window) has passed. One never tried is due at once.
bool ChallengeRetryDue(const TUnsentChallenge& challenge, int64_t now, int32_t hours);
// Drops the challenges whose tries are used up or whose window has passed (or that were
// planned more than the window after now: a clock set back must not keep them for good).
void ExpireUnsentChallenges(TUnsentChallenges& unsent, int64_t now, int32_t hours);

} // namespace qm
