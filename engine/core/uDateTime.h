// Date-time values as day counts (days since 30 December 1899, fraction = time of day), and
// the reader of mail dates.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qm {

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a day count

double UnixToDays(double unixSeconds);
double DaysToUnix(double days);
// Local date-time now, as a day count.
double NowLocalDays();
// A UTC instant converted to local time, as a day count.
double UtcUnixToLocalDays(std::time_t utc);

// Reads a mail date (RFC 5322 section 3.3 with the obsolete forms of section 4.3) as a UTC
// instant. False when the text names no full date and time, or names it ambiguously.
bool ParseMailDate(std::string_view text, std::time_t& utc);

// "general format" decimal text with up to 15 significant digits, as used in MsgID.
std::string FormatDayCount(double days);
// Short date and long time ("2026-12-16 14:05:09"); the time is left out at exactly midnight.
// The day count 0 stands for "no date" and gives empty text.
std::string FormatDateTime(double days, bool omitMidnight = true);
// Time of day as hours:minutes:seconds.
std::string FormatTimeOfDay(double dayFraction);
// Reads hours:minutes or hours:minutes:seconds; false when the text is not a time.
bool ParseTimeOfDay(const std::string& text, double& dayFraction);

} // namespace qm
