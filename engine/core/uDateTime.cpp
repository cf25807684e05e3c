// Day counts (days since 30 December 1899, fraction = time of day) to and from Unix time,
// local time through the C library (TZ honoured), their text forms, and mail dates read.
#include "core/uDateTime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace qm {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Year, month and day of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

bool AllLetters(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// 1-based position in names of the name that word abbreviates (at least three letters, in
// any letter case: RFC 5234 section 2.3), or 0.
template <size_t N> unsigned NameIndex(const std::string& word, const char* const (&names)[N]) {
    if (word.size() < 3) return 0;
    for (size_t i = 0; i < N; ++i)
        if (std::string_view(names[i]).substr(0, word.size()) == word)
            return static_cast<unsigned>(i + 1);
    return 0;
}

// The words of a date: comments (RFC 5322 section 3.2.2, nested, with quoted pairs) and
// commas separate like blanks.
std::vector<std::string_view> DateWords(std::string_view text) {
    std::vector<std::string_view> words;
    int depth = 0;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool separates =
            depth > 0 || c == '(' || c == ')' || c == ',' || static_cast<unsigned char>(c) <= ' ';
        if (separates && start != std::string_view::npos) {
            words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        }
        if (depth > 0 && c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (!separates && start == std::string_view::npos) {
            start = i;
        }
    }
    return words;
}

// A numeric zone, "+hhmm" or "-hhmm", as seconds east of UTC.
std::optional<int> NumericZone(std::string_view word) {
    if (word.size() != 5 || (word[0] != '+' && word[0] != '-') || !AllDigits(word.substr(1)))
        return std::nullopt;
    const int hours = Number(word.substr(1, 2));
    const int minutes = Number(word.substr(3, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return word[0] == '-' ? -seconds : seconds;
}

// A zone name as seconds east of UTC (RFC 5322 section 4.3). The military letters and
// unknown names count as -0000: UTC, the local zone being unknown.
std::optional<int> NamedZone(std::string_view word) {
    if (!AllLetters(word) || word.size() > 5) return std::nullopt;
    const std::string name = Lower(word);
    if (name == "am" || name == "pm") return std::nullopt; // a 12-hour clock, not a zone
    if (name == "j") return std::nullopt;                  // the one unassigned letter
    static const std::pair<const char*, int> kZones[] = {
        {"edt", -4}, {"est", -5}, {"cdt", -5}, {"cst", -6},
        {"mdt", -6}, {"mst", -7}, {"pdt", -7}, {"pst", -8},
    };
    for (const auto& [zone, hours] : kZones)
        if (name == zone) return hours * 3600;
    return 0;
}

struct TTimeOfDay {
    int Seconds = 0;
    std::optional<int> Zone; // a zone written right after the time, without a blank
};

// hh:mm or hh:mm:ss, an ignored fraction of a second, and an optional numeric zone glued to
// it ("00:01+0000"). A glued zone is read only in that exact form.
std::optional<TTimeOfDay> TimeWord(std::string_view word) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (count < 3) {
        const size_t begin = i;
        while (i < word.size() && IsDigit(word[i]))
            ++i;
        if (i == begin || i - begin > 2) return std::nullopt;
        parts[count++] = Number(word.substr(begin, i - begin));
        if (i < word.size() && word[i] == ':')
            ++i;
        else
            break;
    }
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
    if (count == 3 && i < word.size() && word[i] == '.') {
        const size_t begin = ++i;
        while (i < word.size() && IsDigit(word[i]))
            ++i;
        if (i == begin) return std::nullopt;
    }
    TTimeOfDay time;
    time.Seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (i < word.size()) {
        time.Zone = NumericZone(word.substr(i));
        if (!time.Zone) return std::nullopt;
    }
    return time;
}

// Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
int64_t DaysToMs(double days) {
    return std::llround(days * static_cast<double>(kMsPerDay));
}

} // namespace

double UnixToDays(double unixSeconds) {
    return unixSeconds / 86400.0 + kUnixEpochDays;
}

double DaysToUnix(double days) {
    return (days - kUnixEpochDays) * 86400.0;
}

double NowLocalDays() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    return UtcUnixToLocalDays(seconds) + static_cast<double>(ms % 1000) / kMsPerDay;
}

double UtcUnixToLocalDays(std::time_t utc) {
    std::tm local{};
    if (!localtime_r(&utc, &local)) return UnixToDays(static_cast<double>(utc));
    return UnixToDays(static_cast<double>(utc) + static_cast<double>(local.tm_gmtoff));
}

bool ParseMailDate(std::string_view text, std::time_t& utc) {
    static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                          "may",       "june",     "july",     "august",
                                          "september", "october",  "november", "december"};
    static const char* const kDays[] = {"monday", "tuesday",  "wednesday", "thursday",
                                        "friday", "saturday", "sunday"};
    std::vector<std::string_view> words;
    for (std::string_view word : DateWords(text)) {
        // "16-Dec-2026": a date written with hyphens.
        const size_t hyphen = word.find('-');
        if (hyphen != std::string_view::npos && hyphen > 0 && IsDigit(word[0]) &&
            word.find(':') == std::string_view::npos) {
            while (true) {
                const size_t next = word.find('-');
                words.push_back(word.substr(0, next));
                if (next == std::string_view::npos) break;
                word.remove_prefix(next + 1);
            }
        } else {
            words.push_back(word);
        }
    }

    unsigned month = 0;
    std::vector<std::string_view> numbers; // day and year, in the order written
    int numbersBeforeMonth = 0;
    std::optional<TTimeOfDay> time;
    std::optional<int> zone;
    for (std::string_view word : words) {
        if (word.empty()) return false; // a hyphen with nothing after it: "16-Dec-"
        if (zone) {
            if (AllLetters(word)) continue; // a zone's name after its offset: "+0100 CET"
            // The year last, as date(1) writes it: "Wed Dec 16 12:00:00 EST 2026".
            if (AllDigits(word) && word.size() == 4 && numbers.size() == 1) {
                numbers.push_back(word);
                continue;
            }
            return false;
        }
        if (AllDigits(word)) {
            if (word.size() > 4) return false;
            if (!month) ++numbersBeforeMonth;
            numbers.push_back(word);
        } else if (IsDigit(word[0])) {
            if (time) return false;
            time = TimeWord(word);
            if (!time) return false;
            zone = time->Zone;
        } else if (time && (word[0] == '+' || word[0] == '-')) {
            zone = NumericZone(word);
            if (!zone) return false;
        } else if (time) {
            zone = NamedZone(word);
            if (!zone) return false;
        } else if (AllLetters(word)) {
            const std::string name = Lower(word);
            if (const unsigned m = NameIndex(name, kMonths); m && !month)
                month = m;
            else if (!NameIndex(name, kDays) || month || !numbers.empty())
                return false;
        } else {
            return false;
        }
    }
    // Day and year: "16 Dec 2026", or "Dec 16 2026" as in asctime.
    if (!month || !time || numbers.size() != 2 || numbersBeforeMonth > 1) return false;
    const std::string_view dayText = numbers[0];
    const std::string_view yearText = numbers[1];
    if (dayText.size() > 2) return false;
    int64_t year = Number(yearText);
    // RFC 5322 section 4.3: two-digit years from 1950 to 2049, three-digit years from 1900.
    if (yearText.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearText.size() == 3)
        year += 1900;
    const unsigned day = static_cast<unsigned>(Number(dayText));
    if (year < 1900 || day < 1 || day > DaysInMonth(year, month)) return false;
    const int64_t seconds =
        DaysFromCivil(year, month, day) * 86400 + time->Seconds - zone.value_or(0);
    utc = static_cast<std::time_t>(seconds);
    return true;
}

std::string FormatDayCount(double days) {
    // to_chars ignores the C locale, so the separator is always '.'.
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, days, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string FormatDateTime(double days, bool omitMidnight) {
    if (!std::isfinite(days) || days == 0) return {};
    const int64_t ms = DaysToMs(days);
    int64_t dayNumber = ms / kMsPerDay;
    int64_t msOfDay = ms % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --dayNumber;
    }
    int64_t year;
    unsigned month, day;
    CivilFromDays(dayNumber - static_cast<int64_t>(kUnixEpochDays), year, month, day);
    char buffer[64];
    if (omitMidnight && msOfDay == 0) {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(year),
                      month, day);
    } else {
        const int64_t seconds = msOfDay / 1000;
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02d:%02d:%02d",
                      static_cast<long long>(year), month, day, static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    }
    return buffer;
}

std::string FormatTimeOfDay(double dayFraction) {
    if (!std::isfinite(dayFraction)) return "0:00:00";
    int64_t msOfDay = DaysToMs(dayFraction) % kMsPerDay;
    if (msOfDay < 0) msOfDay += kMsPerDay;
    const int64_t seconds = msOfDay / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

bool ParseTimeOfDay(const std::string& text, double& dayFraction) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    const std::string_view s(text.data() + begin, end - begin + 1);

    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (true) {
        if (count == 3) return false;
        size_t digits = 0;
        int value = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 3) {
            value = value * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 2) return false;
        parts[count++] = value;
        if (i == s.size()) break;
        if (s[i] != ':') return false;
        ++i;
    }
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    dayFraction = (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
    return true;
}

} // namespace qm
