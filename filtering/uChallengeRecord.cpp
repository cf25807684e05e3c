// The record of challenged addresses, one line per address.
#include "filtering/uChallengeRecord.h"

#include "config/uConfiguration.h"
#include "core/uFiles.h"
#include "core/uHelpers.h"
#include "filtering/uJunkRecord.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>

namespace qm {
namespace {

// One line per sender challenged within the interval; anything much larger is not ours.
constexpr size_t kMaxAddressBytes = 254;

// Rejects empty text, text over 254 bytes and any byte below 0x20 or DEL; a tab or line break
// inside an address would break the one-entry-per-line file that FormatChallengeRecord writes.
bool UsableAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddressBytes) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace

std::string ChallengeRecordPath(const TConfiguration& engine, const TAccountItem& account) {
    std::string path = JunkRecordPath(engine, account);
    // Takes off the 7 characters of ".junked": "Accounts/x.junked" becomes
    // "Accounts/x.challenged".
    path.erase(path.size() - 7); // ".junked"
    return path + ".challenged";
}

std::string ChallengeKey(std::string_view address) {
    return ToLowerAscii(std::string(address));
}

TChallengeRecord ParseChallengeRecord(std::string_view text) {
    TChallengeRecord record;
    for (const std::string& line : SplitLines(text, /*keepEmpty=*/false)) {
        const size_t tab = line.find('\t');
        // A line without a tab, or with nothing before it, has no time and is skipped.
        if (tab == std::string::npos || tab == 0) continue;
        int64_t seconds = 0;
        const char* first = line.data();
        const char* last = line.data() + tab;
        // from_chars would accept a leading '-'; rejecting both signs keeps the time plain digits.
        if (*first == '-' || *first == '+') continue;
        const auto [end, error] = std::from_chars(first, last, seconds);
        // The whole text before the tab must be the number: "12x\taddr" is skipped.
        if (error != std::errc() || end != last) continue;
        const std::string_view address = std::string_view(line).substr(tab + 1);
        if (!UsableAddress(address)) continue;
        // operator[] starts a new key at 0, so max keeps the latest time of duplicate lines;
        // lower-cased keys make "A@x" and "a@x" one entry.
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
        if (!UsableAddress(address) || seconds < 0) continue;
        text += std::to_string(seconds) + "\t" + address + "\r\n";
    }
    return text;
}

void ExpireChallenges(TChallengeRecord& record, int64_t now, int32_t hours) {
    // Negative hours count as zero. With now 10000 and hours 1 (span 3600), entries at 6400 or
    // less, or 13600 or more, are dropped; with zero hours every entry goes.
    const int64_t span = int64_t{std::max(hours, 0)} * 3600;
    std::erase_if(record, [&](const auto& entry) {
        return entry.second <= now - span || entry.second >= now + span;
    });
}

TChallengeRecord LoadChallengeRecord(const TConfiguration& engine, const TAccountItem& account) {
    return ParseChallengeRecord(ReadRecordFile(ChallengeRecordPath(engine, account)));
}

void SaveChallengeRecord(const TConfiguration& engine, const TAccountItem& account,
                         const TChallengeRecord& record) {
    WriteRecordFile(engine, ChallengeRecordPath(engine, account), FormatChallengeRecord(record));
}

} // namespace qm
