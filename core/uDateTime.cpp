// Day counts (days since 30 December 1899, fraction = time of day) to and from Unix time,
// local time through the C library (TZ honoured), and their text forms.
#include "core/uDateTime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm {

namespace {

// 24 × 3600 × 1000 milliseconds.
constexpr int64_t kMsPerDay = 86400000;

// Year, month and day of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the count so days are counted from 1 March of year 0, which puts the leap day at the
    // end of each shifted year. 146097 is the number of days in 400 Gregorian years, and the era
    // division rounds down for negative counts too.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March (0) in the shifted year. January and February belong to the
    // next calendar year, hence the ++y.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
int64_t DaysToMs(double days) {
    // Rounding rather than truncation, so a time stored a hair below a whole second still prints
    // as that second.
    return std::llround(days * static_cast<double>(kMsPerDay));
}

} // namespace

double UnixToDays(double unixSeconds) {
    // Example: Unix time 0 gives kUnixEpochDays, the day count of midnight on 1 January 1970.
    return unixSeconds / 86400.0 + kUnixEpochDays;
}

double DaysToUnix(double days) {
    return (days - kUnixEpochDays) * 86400.0;
}

double NowLocalDays() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Only the whole seconds go through the local time zone; the milliseconds are added afterwards
    // as a fraction of a day.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    return UtcUnixToLocalDays(seconds) + static_cast<double>(ms % 1000) / kMsPerDay;
}

double UtcUnixToLocalDays(std::time_t utc) {
    std::tm local{};
    // tm_gmtoff is the zone's offset east of UTC at that instant, daylight saving included. When
    // localtime_r fails, the UTC time is returned unshifted.
    if (!localtime_r(&utc, &local)) return UnixToDays(static_cast<double>(utc));
    return UnixToDays(static_cast<double>(utc) + static_cast<double>(local.tm_gmtoff));
}

std::string FormatDayCount(double days) {
    // to_chars ignores the C locale, so the separator is always '.'.
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, days, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string FormatDateTime(double days, bool omitMidnight) {
    if (!std::isfinite(days)) return {};
    const int64_t ms = DaysToMs(days);
    // Integer division rounds toward zero, so negative counts are corrected to floor below. For
    // example, -0.25 days gives day -1 and 64800000 ms, printed as 1899-12-29 18:00:00.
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
    // With omitMidnight set, an exact midnight prints as the date alone.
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
    // Whole days are dropped, so 1.25 gives "6:00:00". Hours are not zero-padded.
    int64_t msOfDay = DaysToMs(dayFraction) % kMsPerDay;
    if (msOfDay < 0) msOfDay += kMsPerDay;
    const int64_t seconds = msOfDay / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

bool ParseTimeOfDay(const std::string& text, double& dayFraction) {
    // Spaces and tabs around the text are ignored, and text made of nothing else fails.
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    const std::string_view s(text.data() + begin, end - begin + 1);

    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (true) {
        // A fourth part, as in "1:2:3:4", is refused.
        if (count == 3) return false;
        size_t digits = 0;
        int value = 0;
        // Reading stops after a third digit, so a part of three or more digits is caught by the
        // check below.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 3) {
            value = value * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 2) return false;
        parts[count++] = value;
        if (i == s.size()) break;
        // Anything but ':' between parts fails. A trailing ':' fails too, because the next pass
        // reads no digit.
        if (s[i] != ':') return false;
        ++i;
    }
    // Two or three parts are needed: "8:30" and "08:30:15" are read, but "8" and "24:00" are not.
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    // Example: "8:30" gives 30600 / 86400 = 0.354166...
    dayFraction = (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
    return true;
}

} // namespace qm
