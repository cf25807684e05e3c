// The record of challenged addresses, one line per address.
#include "filtering/uChallengeRecord.h"

#include "config/uConfiguration.h"
#include "core/uFiles.h"
#include "core/uText.h"
#include "filtering/uJunkRecord.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <unordered_set>

namespace qm {
namespace {

// One line per sender challenged within the interval; anything much larger is not ours.
constexpr size_t kMaxAddressBytes = 254;

// An address is usable when it has 1 to 254 bytes and no byte below 0x20 or equal to 0x7F. A tab
// is 0x09, so no address can split a record line into more fields.
bool UsableAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddressBytes) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A decimal number of at least 0, as the record writes it.
bool ReadCount(std::string_view text, int64_t& value) {
    // from_chars accepts a leading minus for signed types, so the sign is refused here to keep
    // counts at 0 or more. The end test refuses trailing text: "12x" fails. A value too large for
    // int64_t fails with result_out_of_range.
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A field of the unsent list: no tab, no line end, nothing that could split a line.
bool UsableField(std::string_view text, size_t limit) {
    // Unlike UsableAddress, an empty field passes. Callers that need text, such as for the junk
    // file name, test for emptiness themselves.
    if (text.size() > limit) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

constexpr size_t kMaxFieldBytes = 998; // a header line's limit (RFC 5322)
// Ten minutes in seconds. ChallengeRetryDue multiplies it by 6 for each failed try after the
// first.
constexpr int64_t kFirstRetryPause = 600;

// The text is cut to 998 bytes first and the control bytes are blanked after, so the length stays
// the same. A subject with a line break becomes one line.
std::string OneLineOf(std::string_view text) {
    std::string line(text.substr(0, kMaxFieldBytes));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

} // namespace

std::string ChallengeRecordPath(const TConfiguration& engine, const TAccountItem& account) {
    std::string path = JunkRecordPath(engine, account);
    // This relies on JunkRecordPath ending in ".junked", which is 7 bytes. For example,
    // "Accounts/a.junked" becomes "Accounts/a.challenged".
    path.erase(path.size() - 7); // ".junked"
    return path + ".challenged";
}

std::string ChallengeKey(std::string_view address) {
    return ToLowerAscii(std::string(address));
}

// A line is kept only when its time is digits alone up to a tab that is not the first byte.
// Duplicates meet under the lower-case key and keep the larger time: "100\tA@x" and "50\ta@x" give
// "a@x" = 100.
TChallengeRecord ParseChallengeRecord(std::string_view text) {
    TChallengeRecord record;
    for (const std::string& line : SplitLines(text, /*keepEmpty=*/false)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        int64_t seconds = 0;
        const char* first = line.data();
        const char* last = line.data() + tab;
        if (*first == '-' || *first == '+') continue;
        const auto [end, error] = std::from_chars(first, last, seconds);
        if (error != std::errc() || end != last) continue;
        const std::string_view address = std::string_view(line).substr(tab + 1);
        if (!UsableAddress(address)) continue;
        int64_t& stamp = record[ChallengeKey(address)];
        stamp = std::max(stamp, seconds);
    }
    return record;
}

std::string FormatChallengeRecord(const TChallengeRecord& record) {
    // Sorted, so that the same record always makes the same file.
    const std::map<std::string, int64_t> sorted(record.begin(), record.end());
    std::string text;
    for (const auto& [address, seconds] : sorted) {
        // Entries that the parser would refuse are left out, so a written file always parses back
        // to the same entries.
        if (!UsableAddress(address) || seconds < 0) continue;
        text += std::to_string(seconds) + "\t" + address + "\r\n";
    }
    return text;
}

void ExpireChallenges(TChallengeRecord& record, int64_t now, int32_t hours) {
    // Both bounds are exclusive. With hours 24 and now 100000, the span is 86400, so a stamp of
    // 13600 is dropped, 13601 is kept, and 186400 is dropped. Negative hours count as 0, and then
    // every entry is dropped.
    const int64_t span = int64_t{std::max(hours, 0)} * 3600;
    std::erase_if(record, [&](const auto& entry) {
        return entry.second <= now - span || entry.second >= now + span;
    });
}

TChallengeRecord LoadChallengeRecord(const TConfiguration& engine, const TAccountItem& account) {
    return ParseChallengeRecord(ReadRecordFile(ChallengeRecordPath(engine, account)));
}

std::string UnsentChallengesPath(const TConfiguration& engine, const TAccountItem& account) {
    std::string path = JunkRecordPath(engine, account);
    path.erase(path.size() - 7); // ".junked"
    return path + ".unsent";
}

std::string ChallengeJournalPath(const TConfiguration& engine, const TAccountItem& account) {
    return UnsentChallengesPath(engine, account) + "-journal";
}

TUnsentChallenges ParseUnsentChallenges(std::string_view text) {
    TUnsentChallenges unsent;
    std::unordered_set<std::string> named;
    for (const std::string& line : SplitLines(text, /*keepEmpty=*/false)) {
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        // At most six tabs are split off, and the rest becomes the seventh field. A line with
        // fewer tabs gives fewer fields. A line with more tabs leaves a tab in the subject, which
        // UsableField then refuses, so the whole line is skipped.
        for (size_t tab; fields.size() < 6 && (tab = rest.find('\t')) != std::string_view::npos;
             rest.remove_prefix(tab + 1))
            fields.push_back(rest.substr(0, tab));
        fields.push_back(rest);
        if (fields.size() != 7) continue;
        TUnsentChallenge challenge;
        int64_t tries = 0;
        if (!ReadCount(fields[0], challenge.Planned) || !ReadCount(fields[1], challenge.LastTry) ||
            !ReadCount(fields[2], tries) || tries > kMaxChallengeTries)
            continue;
        // The cast cannot narrow, because tries was checked to be no more than kMaxChallengeTries.
        challenge.Tries = static_cast<int32_t>(tries);
        challenge.JunkFile = fields[3];
        challenge.Recipient = fields[4];
        challenge.MsgId = fields[5];
        challenge.Subject = fields[6];
        if (challenge.JunkFile.empty() || !UsableField(challenge.JunkFile, kMaxFieldBytes) ||
            !UsableAddress(challenge.Recipient) || !UsableField(challenge.MsgId, kMaxFieldBytes) ||
            !UsableField(challenge.Subject, kMaxFieldBytes))
            continue;
        // The insert comes only after every other check, so a damaged first line for a junk file
        // does not hide a valid later one.
        if (!named.insert(challenge.JunkFile).second) continue;
        unsent.push_back(std::move(challenge));
    }
    return unsent;
}

std::string FormatUnsentChallenges(const TUnsentChallenges& unsent) {
    std::string text;
    std::unordered_set<std::string> named;
    for (const TUnsentChallenge& challenge : unsent) {
        if (challenge.JunkFile.empty() || !UsableField(challenge.JunkFile, kMaxFieldBytes) ||
            !UsableAddress(challenge.Recipient) || challenge.Planned < 0 || challenge.LastTry < 0 ||
            challenge.Tries < 0 || challenge.Tries > kMaxChallengeTries ||
            !named.insert(challenge.JunkFile).second)
            continue;
        // A bad Message-ID is written empty rather than costing the whole line, because the
        // challenge can still go out without In-Reply-To.
        const std::string msgId =
            UsableField(challenge.MsgId, kMaxFieldBytes) ? challenge.MsgId : std::string();
        text += std::to_string(challenge.Planned) + "\t" + std::to_string(challenge.LastTry) +
                "\t" + std::to_string(challenge.Tries) + "\t" + challenge.JunkFile + "\t" +
                challenge.Recipient + "\t" + msgId + "\t" + OneLineOf(challenge.Subject) + "\r\n";
    }
    return text;
}

int32_t ChallengeRetryHours(int32_t challengeInterval) {
    return challengeInterval > 0 ? challengeInterval : 24;
}

bool ChallengeRetryDue(const TUnsentChallenge& challenge, int64_t now, int32_t hours) {
    // The window is at least one hour. The pause is 600 seconds after one failed try and 3600
    // after two, capped at window/3. For example, with hours 1 the second pause is 1200. With
    // hours 24, LastTry 1000, Tries 1 and now 1500, the challenge is not due until 1600.
    const int64_t window = int64_t{std::max(hours, 1)} * 3600;
    if (challenge.Tries >= kMaxChallengeTries) return false;
    if (now - challenge.Planned >= window || challenge.Planned - now >= window) return false;
    if (challenge.Tries == 0) return true;
    int64_t pause = kFirstRetryPause;
    for (int32_t i = 1; i < challenge.Tries; ++i)
        pause *= 6;
    pause = std::min(pause, window / 3);
    return now >= challenge.LastTry + pause || now < challenge.LastTry; // a clock set back
}

void ExpireUnsentChallenges(TUnsentChallenges& unsent, int64_t now, int32_t hours) {
    // These are the same window and tries tests that ChallengeRetryDue makes. A challenge that
    // survives here can fail that test only for its pause.
    const int64_t window = int64_t{std::max(hours, 1)} * 3600;
    std::erase_if(unsent, [&](const TUnsentChallenge& challenge) {
        return challenge.Tries >= kMaxChallengeTries || now - challenge.Planned >= window ||
               challenge.Planned - now >= window;
    });
}

TUnsentChallenges LoadUnsentChallenges(const TConfiguration& engine, const TAccountItem& account) {
    return ParseUnsentChallenges(ReadRecordFile(UnsentChallengesPath(engine, account)));
}

void DropJournalledChallenges(TUnsentChallenges& unsent, std::string_view journal) {
    // Later lines overwrite earlier ones, so only the last step for a name counts. "S a" then "F
    // a" keeps a; "F a" then "S a" drops it. Lines shorter than three bytes, or that do not start
    // with a step letter and a blank, are ignored.
    std::map<std::string, char, std::less<>> last; // each junk file's last step: S, A or F
    for (std::string_view rest = journal; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() > 2 && line[1] == ' ' &&
            (line[0] == 'S' || line[0] == 'A' || line[0] == 'F'))
            last[std::string(line.substr(2))] = line[0];
    }
    std::erase_if(unsent, [&](const TUnsentChallenge& challenge) {
        const auto it = last.find(challenge.JunkFile);
        return it != last.end() && it->second != 'F';
    });
}

TUnsentChallenges TakeUnsentChallenges(const TConfiguration& engine, const TAccountItem& account) {
    TUnsentChallenges unsent = LoadUnsentChallenges(engine, account);
    const std::string journalPath = ChallengeJournalPath(engine, account);
    const std::string journal = ReadRecordFile(journalPath);
    // With an empty or missing journal there is nothing to drop, and no file is written.
    if (journal.empty()) return unsent;
    const size_t before = unsent.size();
    DropJournalledChallenges(unsent, journal);
    // The journal goes only once the list no longer holds what it names.
    if (unsent.size() != before) SaveUnsentChallenges(engine, account, unsent);
    RemoveFile(journalPath);
    return unsent;
}

void SaveUnsentChallenges(const TConfiguration& engine, const TAccountItem& account,
                          const TUnsentChallenges& unsent) {
    // The formatting leaves out invalid or duplicate entries, so what is saved can be shorter than
    // unsent.
    WriteRecordFile(engine, UnsentChallengesPath(engine, account), FormatUnsentChallenges(unsent));
}

void SaveChallengeRecord(const TConfiguration& engine, const TAccountItem& account,
                         const TChallengeRecord& record) {
    WriteRecordFile(engine, ChallengeRecordPath(engine, account), FormatChallengeRecord(record));
}

} // namespace qm
