// The record of junked messages: its lines, and damaged lines that must not become entries.
#include "filtering/uJunkRecord.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(JunkRecord, RoundTripsAndSkipsDamagedLines) {
    const TJunkRecord record{{"uid-1", {"Hi - bob@example.com (2026-12-16).txt", true}},
                             {"uid-2", {"Offer - x@spam.example (2026-12-16) 4.txt", false}}};
    EXPECT_EQ(ParseJunkRecord(FormatJunkRecord(record)), record);

    const std::string damaged = "C\tuid-1\tHi.txt\n" // LF alone is read too
                                "X\tuid-3\tbad-state.txt\r\n"
                                "S\t\tno-uid.txt\r\n"
                                "S\tuid-4\t\r\n"
                                "S\tuid-5\r\n"
                                "S\tuid\x01\tcontrol.txt\r\n"
                                "S\tuid-6\tcut";
    EXPECT_EQ(ParseJunkRecord(damaged),
              (TJunkRecord{{"uid-1", {"Hi.txt", true}}, {"uid-6", {"cut", false}}}));
}

} // namespace
} // namespace qm
