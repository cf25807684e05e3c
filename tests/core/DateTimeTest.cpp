// Day counts: conversion to and from Unix time in a given time zone, their text forms and
// reading a time of day.
#include "core/uDateTime.h"

#include "support/TScopedTimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace qm {
namespace {

using test::TScopedTimeZone;

// UnixToDays turns this into day count 46372.5.
constexpr std::time_t kNoonUtc20261216 = 1797422400; // 2026-12-16 12:00:00 UTC
constexpr std::time_t kNoonUtc20260701 = 1782907200; // 2026-07-01 12:00:00 UTC

TEST(DayCount, UnixConversionRoundTrips) {
    // Unix time 0 is day 25569; 1797422400 seconds is 20803.5 days, and 25569 + 20803.5 = 46372.5.
    EXPECT_DOUBLE_EQ(UnixToDays(0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixToDays(kNoonUtc20261216), 46372.5);
    // Values before Unix time 0 and beyond the 32-bit range must round trip too, within a
    // millisecond.
    for (double seconds : {0.0, -86400.0 * 365, 1.0, 1797422400.0, 4102444800.0})
        EXPECT_NEAR(DaysToUnix(UnixToDays(seconds)), seconds, 1e-3) << seconds;
}

// UtcUnixToLocalDays applies the zone's offset at that instant, so the two Berlin cases differ by
// an hour between winter and summer, and the Kolkata offset includes half an hour.
TEST(DayCount, UtcInstantBecomesLocalTime) {
    struct TCase {
        const char* zone;
        std::time_t utc;
        const char* local;
    };
    const TCase cases[] = {
        {"UTC", kNoonUtc20261216, "2026-12-16 12:00:00"},
        {"Europe/Berlin", kNoonUtc20261216, "2026-12-16 13:00:00"},
        {"Europe/Berlin", kNoonUtc20260701, "2026-07-01 14:00:00"},
        {"America/New_York", kNoonUtc20261216, "2026-12-16 07:00:00"},
        {"Asia/Kolkata", kNoonUtc20261216, "2026-12-16 17:30:00"},
    };
    for (const auto& c : cases) {
        // The zone is set for one loop pass only and is put back when zone goes out of scope at
        // the end of the pass.
        TScopedTimeZone zone(c.zone);
        EXPECT_EQ(FormatDateTime(UtcUnixToLocalDays(c.utc)), c.local) << c.zone;
    }
}

TEST(DayCount, NowIsTheLocalClock) {
    TScopedTimeZone zone("Asia/Kolkata");
    const double expected = UtcUnixToLocalDays(std::time(nullptr));
    // Five seconds expressed in days leaves room for the two clock reads to fall in different
    // seconds.
    EXPECT_NEAR(NowLocalDays(), expected, 5.0 / 86400);
}

TEST(DayCount, GeneralFormatForMessageIdentities) {
    {
        // Noon local time on 16 December 2026, whatever the zone.
        TScopedTimeZone zone("Europe/Berlin");
        // One hour before noon UTC plus the one-hour winter offset in Berlin gives local noon, day
        // count 46372.5.
        EXPECT_EQ(FormatDayCount(UtcUnixToLocalDays(kNoonUtc20261216 - 3600)), "46372.5");
    }
    // At most 15 significant digits, no trailing zeros and no decimal point for whole days: 1/3
    // gives 15 threes, and the 15th digit of 46372.123456789012 is a 0, which is dropped.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {46372, "46372"},
        {46372.25, "46372.25"},
        {1.0 / 3, "0.333333333333333"},
        {46372.123456789012, "46372.123456789"},
        {-1.5, "-1.5"},
    };
    for (const auto& [days, text] : cases)
        EXPECT_EQ(FormatDayCount(days), text);
}

TEST(DayCount, DisplayTextLeavesOutMidnight) {
    // Midnight prints as the date alone unless the second argument is false, as in the third case.
    EXPECT_EQ(FormatDateTime(46372.5), "2026-12-16 12:00:00");
    EXPECT_EQ(FormatDateTime(46372), "2026-12-16");
    EXPECT_EQ(FormatDateTime(46372, false), "2026-12-16 00:00:00");
    EXPECT_EQ(FormatDateTime(0), ""); // no date, rather than 1899-12-30
    // Half a day after day 0 is not day 0, so it prints with a time.
    EXPECT_EQ(FormatDateTime(0.5), "1899-12-30 12:00:00");
    EXPECT_EQ(FormatDateTime(2), "1900-01-01");
    EXPECT_EQ(FormatDateTime(25569 + 1.0 / 86400), "1970-01-01 00:00:01");
    // The fractions add up to one second before day 61, which must not round up into the next day.
    EXPECT_EQ(FormatDateTime(60 + 23.0 / 24 + 59.0 / 1440 + 59.0 / 86400), "1900-02-28 23:59:59");
    EXPECT_EQ(FormatDateTime(61), "1900-03-01"); // 1900 was not a leap year
    // A century year divisible by 400 keeps its leap day, unlike the century year in the case
    // above.
    EXPECT_EQ(FormatDateTime(25569 + 11016), "2000-02-29");
}

// Mail dates as written by real mailers: the instant in UTC, or nullptr when the text gives
// no full date and time (the caller then shows the raw text instead of inventing one).
TEST(MailDate, ReadsTheFormsInUseAndNothingInvented) {
    // Offsets are subtracted to reach UTC, so 14:00 at +0200 is 12:00 and 23:30 at -0800 moves to
    // the next day; est, edt and pst read as -0500, -0400 and -0800; military letters, unknown
    // names and a missing zone shift nothing; two-digit years below 50 fall in the 2000s, 50 and
    // up in the 1900s; second 60 rolls over; a two-digit offset, PM, J, out-of-range fields, a
    // false leap day and a trailing number give no instant.
    const std::pair<const char*, const char*> cases[] = {
        {"Wed, 16 Dec 2026 14:00:00 +0200", "2026-12-16 12:00:00"},
        {"01 Jan 2001 00:01+0000", "2001-01-01 00:01:00"}, // zone glued to the time
        {"Wed, 16 Dec 2026 12:00+0100", "2026-12-16 11:00:00"},
        {"Wed, 16 Dec 2026 23:30:00-0800", "2026-12-17 07:30:00"},
        {"Wed, 16 Dec 2026 12:00:00.123 +0100", "2026-12-16 11:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 est", "2026-12-16 17:00:00"}, // names in any case
        {"wed, 16 DEC 2026 12:00:00 EDT", "2026-12-16 16:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 pst", "2026-12-16 20:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 gmt", "2026-12-16 12:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 A", "2026-12-16 12:00:00"}, // military zones: -0000
        {"Wed, 16 Dec 2026 12:00:00 m", "2026-12-16 12:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 CET", "2026-12-16 12:00:00"}, // unknown name: -0000
        {"Wed, 16 Dec 2026 12:00:00", "2026-12-16 12:00:00"},
        {"Wed, 16 Dec 2026 12:00:00 +0100 (CET)", "2026-12-16 11:00:00"},
        {"Wed,\t16 Dec (a (nested) comment) 2026 12:00:00 +0100 CET", "2026-12-16 11:00:00"},
        {"16 Dec 126 12:00:00 +0000", "2026-12-16 12:00:00"}, // three digits: 1900 + year
        {"16 Dec 49 12:00:00 +0000", "2049-12-16 12:00:00"},
        {"16 Dec 50 12:00:00 +0000", "1950-12-16 12:00:00"},
        {"16-Dec-2026 12:00:00 +0000", "2026-12-16 12:00:00"},
        {"Wed Dec 16 12:00:00 2026", "2026-12-16 12:00:00"},
        {"Wed Dec 16 12:00:00 EST 2026", "2026-12-16 17:00:00"},
        {"Tuesday, 29 February 2028 12:00:00 +0000", "2028-02-29 12:00:00"},
        {"Thu, 31 Dec 2026 23:59:60 +0000", "2027-01-01 00:00:00"},
        {"12:00:00.123 +0000", nullptr}, // a time without a date
        {"12:00:00 est", nullptr},
        {"Wed, 16 Dec 2026", nullptr}, // a date without a time
        {"Wed, 16 Dec 2026 12:00:00 +01", nullptr},
        {"Wed, 16 Dec 2026 12:00:00-01", nullptr},
        {"Wed, 16 Dec 2026 12:00:00 PM", nullptr},
        {"Wed, 16 Dec 2026 12:00:00 J", nullptr},
        {"Wed, 16 Dec 2026 25:00:00 +0000", nullptr},
        {"Wed, 16 Dec 2026 12:61:00 +0000", nullptr},
        {"Wed, 32 Dec 2026 12:00:00 +0000", nullptr},
        {"Sun, 29 Feb 2026 12:00:00 +0000", nullptr},
        {"16 Dec 26 2026 12:00:00 +0000", nullptr},
        {"16 2026 Dec 12:00:00 +0000", nullptr},
        {"Wed, 16 Dec 2026 12:00:00 +0100 2027", nullptr},
        {"yesterday at noon", nullptr},
        {"=?utf-8?q?x?=", nullptr},
        {"", nullptr},
    };
    for (const auto& [text, instant] : cases) {
        std::time_t utc = 0;
        const bool read = ParseMailDate(text, utc);
        EXPECT_EQ(read, instant != nullptr) << text;
        // Checking instant too keeps an unexpected success from passing nullptr to the comparison.
        if (read && instant) {
            // FormatDateTime is called with false so that a result at midnight still shows its
            // time.
            EXPECT_EQ(FormatDateTime(UnixToDays(static_cast<double>(utc)), false), instant) << text;
        }
    }
}

// A hyphenated date cut short leaves an empty piece, which must not be read past: the text
// is given in a buffer of its exact size, so that an address sanitizer sees any such read.
TEST(MailDate, HyphenAtTheEndIsNoDate) {
    for (const std::string_view text :
         {"40-", "16-Dec-", "16--Dec-2026 12:00:00 +0000", "Wed Dec 16 12:00:00 EST 2026-"}) {
        // No terminating zero follows the copied bytes, so the byte after the last character lies
        // outside the allocation.
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::copy(text.begin(), text.end(), exact.get());
        std::time_t utc = 0;
        EXPECT_FALSE(ParseMailDate(std::string_view(exact.get(), text.size()), utc)) << text;
    }
}

// Hours carry no leading zero while minutes and seconds have two digits; 8 * 3600 + 5 * 60 + 9 =
// 29109 seconds gives 8:05:09, and 0.75 of a day gives 18:00:00.
TEST(TimeOfDay, FormatAndParse) {
    const std::pair<double, const char*> formats[] = {
        {0, "0:00:00"},          {0.5, "12:00:00"},
        {20.0 / 24, "20:00:00"}, {(8 * 3600 + 5 * 60 + 9) / 86400.0, "8:05:09"},
        {46372.75, "18:00:00"}, // the date part is ignored
    };
    for (const auto& [fraction, text] : formats)
        EXPECT_EQ(FormatTimeOfDay(fraction), text);

    // One or two colons are accepted, with blanks around the text; 24, 60 and 123 are out of
    // range, and a missing or extra field fails; the result is seconds divided by 86400.
    const std::pair<const char*, std::optional<int>> parses[] = {
        {"8:05", 8 * 3600 + 5 * 60},
        {"20:00:00", 20 * 3600},
        {"23:59:59", 86399},
        {"0:00", 0},
        {" 07:30 ", 7 * 3600 + 30 * 60},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12", std::nullopt},
        {"12:", std::nullopt},
        {"12:00:", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"-1:00", std::nullopt},
        {"a:bc", std::nullopt},
        {"123:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : parses) {
        // Preset to -1; the value is only compared when parsing reports success.
        double fraction = -1;
        EXPECT_EQ(ParseTimeOfDay(text, fraction), seconds.has_value()) << text;
        if (seconds) {
            EXPECT_NEAR(fraction * 86400, *seconds, 1e-6) << text;
        }
    }

    double fraction = 0;
    // 0.7 of a day is 60480 seconds, 16:48:00, so formatting and then parsing returns within one
    // second of it.
    ASSERT_TRUE(ParseTimeOfDay(FormatTimeOfDay(0.7), fraction));
    EXPECT_NEAR(fraction, 0.7, 1.0 / 86400);
}

} // namespace
} // namespace qm
