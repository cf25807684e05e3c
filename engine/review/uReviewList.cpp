// Building and sorting the rows of the review list.
#include "review/uReviewList.h"

#include "config/uConnection.h"
#include "core/uDateTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace qm {
namespace {

std::string SizeText(int64_t kilobytes) {
    return std::to_string(kilobytes) + " KB";
}

// Only ASCII letters are folded. Bytes of 0x80 and above stay as they are, so non-ASCII UTF-8
// letters compare by their raw bytes.
unsigned char LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares byte by byte after folding, so "abc" equals "ABC". When one string is a prefix of the
// other, the shorter sorts first: "ab" < "ABC".
int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = LowerAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = LowerAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Uses only operator<, returning -1, 0 or 1. Two NaN doubles would compare as 0.
template <class T> int CompareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts characters rather than
// bytes.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Reads exactly count digits at text[pos], moving pos past them.
bool ReadDigits(const std::string& text, size_t& pos, size_t count, int& value) {
    // Callers read at most four digits, so value stays below 10000. On failure pos is left on the
    // offending character.
    value = 0;
    for (size_t i = 0; i < count; ++i, ++pos) {
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        value = value * 10 + (text[pos] - '0');
    }
    return true;
}

bool ReadChar(const std::string& text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// What finds a server row's message again after a check has numbered the messages anew: its
// identifiers, without an identifier that stands for a failed request (it differs each time).
std::string MessageIdentity(const TMailItem& item) {
    // A placeholder UID counts as no UID. The leading letter keeps the kinds apart: 'n' for a bare
    // message number, 'm' for identifiers, and 'j' for junk rows in BuildReviewRows.
    const bool uid = !item.UID.empty() && !IsUidPlaceholder(item.UID);
    if (!uid && item.MsgID.empty()) return "n" + std::to_string(item.MsgNum);
    std::string identity;
    identity.reserve(2 + item.UID.size() + item.MsgID.size());
    identity += 'm';
    if (uid) identity += item.UID;
    // The separator keeps UID "ab" with MsgID "c" apart from UID "a" with MsgID "bc".
    identity += '\0'; // a character neither identifier holds
    identity += item.MsgID;
    return identity;
}

// Rows that would share an identity (the same message twice on the server) get their
// occurrence added, so that the first stays the first and the second the second.
void MakeIdentitiesUnique(std::vector<TReviewRow>& rows) {
    // The keys are views into the rows' Identity strings. They stay valid because no Identity is
    // changed until the counting loop has ended.
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(rows.size());
    std::vector<std::pair<size_t, int>> repeated; // position, occurrence
    for (size_t i = 0; i < rows.size(); ++i) {
        // earlier is this identity's count before the current row: 0 for the first, 1 for the
        // second. Three rows "mX" become "mX", "mX\0" "1" and "mX\0" "2".
        const int earlier = seen[rows[i].Identity]++;
        if (earlier > 0) repeated.emplace_back(i, earlier);
    }
    for (const auto& [position, earlier] : repeated)
        rows[position].Identity += '\0' + std::to_string(earlier);
}

// Only the date and size columns get precomputed keys; the other columns compare their cells
// directly. A date cell that cannot be read gets now, so it sorts as if it had just arrived.
void PrepareSortKeys(std::vector<TReviewRow>& rows, int column, double now) {
    if (column == kColumnDate) {
        for (TReviewRow& row : rows)
            if (!ReadDateCell(row.Cells[kColumnDate], row.DateKey)) row.DateKey = now;
    } else if (column == kColumnSize) {
        for (TReviewRow& row : rows) {
            // Every digit of the cell, in order, as one number; far too many digits saturate.
            int64_t value = 0;
            for (char c : row.Cells[kColumnSize])
                if (c >= '0' && c <= '9')
                    value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c - '0');
            row.SizeKey = value;
        }
    }
}

// subjects is built in the rows' original order, so it is indexed by the row positions ia and ib
// rather than by sorted position.
int CompareRows(const TReviewRow& a, const TReviewRow& b, int column,
                const std::vector<std::string>& subjects, size_t ia, size_t ib) {
    switch (column) {
    case kColumnFrom:
    case kColumnTo:
        return CompareNoCase(a.Cells[column], b.Cells[column]);
    case kColumnSubject:
        return CompareNoCase(subjects[ia], subjects[ib]);
    case kColumnDate:
        return CompareValues(a.DateKey, b.DateKey);
    case kColumnSize:
        return CompareValues(a.SizeKey, b.SizeKey);
    case kSortStatus:
        return CompareValues(a.StatusIcon, b.StatusIcon);
    default:
        // Any other column sorts by Key: the position of a junk row, or the message number of a
        // server row.
        return CompareValues(a.Key, b.Key);
    }
}

} // namespace

// The tests run in priority order, so a spam item shows only the spam icon. A protected item takes
// one of four icons: +1 when new, +2 with an attachment, so new with an attachment gives
// kIconProtected + 3.
int MailStatusIcon(const TMailItem& item) {
    if (item.Spam) return kIconSpam;
    if (item.Important) return kIconImportant;
    if (item.Protected) return kIconProtected + (item.New ? 1 : 0) + (item.Attachment ? 2 : 0);
    if (item.Ignored) return kIconIgnored;
    if (item.New && item.Attachment) return kIconNewAttachment;
    if (item.New) return kIconNew;
    if (item.Attachment) return kIconAttachment;
    // With no flag set, the priority capped at 4 is the icon. Values 0 to 4 index kPriorities in
    // RowStatusWords.
    return std::min<int>(item.Priority, 4);
}

std::string RowStatusWords(const TReviewRow& row, bool unviewedShown) {
    static const char* const kPriorities[] = {"highest priority", "high priority", "",
                                              "low priority", "lowest priority"};
    std::vector<std::string> words;
    const int icon = row.StatusIcon;
    // The middle priority's entry is empty, so a normal priority adds no word.
    if (icon >= 0 && icon <= 4 && kPriorities[icon][0]) words.emplace_back(kPriorities[icon]);
    if (icon == kIconIgnored) words.emplace_back("ignored");
    if (icon == kIconAttachment) words.emplace_back("attachment");
    if (icon == kIconNew || icon == kIconNewAttachment) words.emplace_back("new");
    if (icon == kIconNewAttachment) words.emplace_back("attachment");
    if (icon == kIconImportant) words.emplace_back("important");
    if (icon == kIconSpam) words.emplace_back("spam");
    if (icon >= kIconProtected && icon < kIconProtected + 4) {
        words.emplace_back("protected");
        if ((icon - kIconProtected) & 1) words.emplace_back("new");
        if ((icon - kIconProtected) & 2) words.emplace_back("attachment");
    }
    if (icon == kIconJunk) words.emplace_back("junk");
    // For example, a new protected row with an attachment, unviewed and shown, gives "protected,
    // new, attachment, unviewed".
    if (row.Unviewed && unviewedShown) words.emplace_back("unviewed");
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

int CountUnviewed(const TAccountItem& account) {
    int count = 0;
    for (const TMailItem& item : account.Mail)
        if (!item.Viewed && !item.Ignored) ++count;
    return count;
}

int CountIgnoredShown(const TAccountItem& account, const TOptions& options) {
    int count = 0;
    for (const TMailItem& item : account.Mail)
        if (item.Ignored && !(options.HideViewed && item.Viewed)) ++count;
    return count;
}

int CountSpam(const TAccountItem& account) {
    int count = 0;
    for (const TMailItem& item : account.Mail)
        if (item.Spam) ++count;
    return count;
}

TTabState AccountTabState(const TAccountItem& account, const TOptions& options, bool checking) {
    TTabState state;
    state.Caption = account.Name;
    const int held = static_cast<int>(account.Mail.Count());
    const int shown = options.HideViewed ? CountUnviewed(account) : held;
    // Icons take precedence in this order: checking, error, disabled, nothing shown. Otherwise the
    // account counts as held when nothing unviewed remains. An account whose unviewed mail is all
    // ignored therefore shows as held.
    if (checking)
        state.Icon = kTabChecking;
    else if (account.HasError)
        state.Icon = kTabError;
    else if (!account.Enabled)
        state.Icon = kTabDisabled;
    else if (shown == 0)
        state.Icon = kTabIdle;
    else
        state.Icon = CountUnviewed(account) == 0 ? kTabHeld : kTabUnviewed;
    // With HideViewed, 2 unviewed of 5 held gives "Name - 2/5", and 0 of 5 still gives "Name -
    // 0/5". Without it, 5 held gives "Name - 5".
    if (account.Enabled && !account.HasError && (shown > 0 || options.HideViewed) && held > 0) {
        state.Caption += " - " + std::to_string(shown);
        if (options.HideViewed) state.Caption += "/" + std::to_string(held);
    }
    return state;
}

std::string MessageCountText(const TAccountItem& account, const TOptions& options) {
    const int count =
        options.HideViewed ? CountUnviewed(account) : static_cast<int>(account.Mail.Count());
    const int ignored = CountIgnoredShown(account, options);
    // For example, 1 gives "1 message." and 3 with 2 ignored gives "3 msgs. (2 ignored)".
    if (ignored <= 0) return std::to_string(count) + (count == 1 ? " message." : " messages.");
    return std::to_string(count) + (count == 1 ? " msg." : " msgs.") + " (" +
           std::to_string(ignored) + " ignored)";
}

std::vector<TReviewRow> BuildReviewRows(const TAccountItem& account, const TOptions& options) {
    std::vector<TReviewRow> rows;
    rows.reserve(account.JunkList.size() + account.Mail.Count());
    int32_t position = 0;
    // Junk rows come first. Each is keyed by its place in the junk list (0, 1, …) and is always
    // unviewed.
    for (const TJunkEntry& entry : account.JunkList) {
        TReviewRow& row = rows.emplace_back();
        row.Junk = true;
        row.Key = position++;
        row.StatusIcon = kIconJunk;
        row.Unviewed = true;
        row.Cells[kColumnFrom] = entry.FromAddress;
        row.Cells[kColumnTo] = entry.To;
        row.Cells[kColumnSubject] = entry.Subject;
        row.Cells[kColumnDate] = FormatDateTime(std::floor(entry.Date));
        row.Cells[kColumnSize] = SizeText(entry.Size);
        row.FileName = entry.FileName;
        row.Identity = "j" + entry.FileName;
    }
    for (const TMailItem& item : account.Mail) {
        // Allow-listed messages never get a row. With HideViewed set, viewed messages get none
        // either.
        if (item.OnAllowList || (options.HideViewed && item.Viewed)) continue;
        TReviewRow& row = rows.emplace_back();
        row.Key = item.MsgNum;
        row.StatusIcon = MailStatusIcon(item);
        row.Unviewed = !item.Viewed;
        row.Cells[kColumnFrom] = item.From;
        row.Cells[kColumnTo] = item.To;
        row.Cells[kColumnSubject] = item.Subject;
        row.Cells[kColumnDate] = item.Date;
        row.Cells[kColumnSize] = SizeText(item.Size);
        row.FromAddress = item.FromAddress;
        row.Identity = MessageIdentity(item);
    }
    // This runs after both loops, so duplicates are found across all rows. The 'j' and 'm'/'n'
    // prefixes keep junk and server identities from meeting.
    MakeIdentitiesUnique(rows);
    return rows;
}

// Strips a two- or three-character prefix before the first colon, counting UTF-8 characters rather
// than bytes. For example, "Re: Hello" and "Fwd: Hello" become "Hello", while "Subject: x" stays
// whole.
std::string SubjectSortText(const std::string& subject) {
    const size_t colon = subject.find(':');
    if (colon == std::string::npos) return subject;
    size_t characters = 0;
    for (size_t i = 0; i < colon; ++i)
        if (!IsContinuationByte(subject[i])) ++characters;
    if (characters != 2 && characters != 3) return subject;
    // end passes the colon and then exactly one more character, with its continuation bytes.
    size_t end = colon + 1;
    if (end < subject.size()) {
        ++end;
        while (end < subject.size() && IsContinuationByte(subject[end]))
            ++end;
    }
    return subject.substr(end);
}

// Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM" and "YYYY-MM-DD HH:MM:SS", and nothing else.
bool ReadDateCell(const std::string& text, double& days) {
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, pos, 4, year) || !ReadChar(text, pos, '-') ||
        !ReadDigits(text, pos, 2, month) || !ReadChar(text, pos, '-') ||
        !ReadDigits(text, pos, 2, day))
        return false;
    if (pos < text.size()) {
        if (!ReadChar(text, pos, ' ') || !ReadDigits(text, pos, 2, hour) ||
            !ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, minute))
            return false;
        if (pos < text.size() && (!ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, second)))
            return false;
        if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return false;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // ok() rejects impossible dates such as month 13 or February 30.
    if (!date.ok()) return false;
    const double dayNumber = static_cast<double>(sys_days{date}.time_since_epoch().count());
    // Days since 1970 plus kUnixEpochDays, plus the time as a fraction of a day. For example,
    // "1970-01-02 12:00" gives 1 + kUnixEpochDays + 0.5.
    days = dayNumber + kUnixEpochDays + (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

std::vector<size_t> ReviewSortOrder(std::vector<TReviewRow>& rows, int column, int direction,
                                    double now) {
    // rows is changed only in its sort keys; the order of rows is untouched.
    PrepareSortKeys(rows, column, now);
    std::vector<std::string> subjects;
    if (column == kColumnSubject) {
        subjects.reserve(rows.size());
        for (const TReviewRow& row : rows)
            subjects.push_back(SubjectSortText(row.Cells[kColumnSubject]));
    }
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // direction scales each comparison: a positive value sorts ascending and a negative one
    // descending. stable_sort keeps rows that compare equal in their current order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareRows(rows[a], rows[b], column, subjects, a, b) * direction < 0;
    });
    return order;
}

// Moves each row into its sorted place, leaving the old vector's rows moved-from before it is
// replaced.
void SortReviewRows(std::vector<TReviewRow>& rows, int column, int direction, double now) {
    const std::vector<size_t> order = ReviewSortOrder(rows, column, direction, now);
    std::vector<TReviewRow> sorted;
    sorted.reserve(rows.size());
    for (size_t from : order)
        sorted.push_back(std::move(rows[from]));
    rows = std::move(sorted);
}

} // namespace qm
