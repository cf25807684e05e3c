// The record of challenged addresses: reading damaged files, case folding, and expiry.
#include "filtering/uChallengeRecord.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ChallengeRecord, ReadsWhatItCanAndFoldsCase) {
    const TChallengeRecord record =
        ParseChallengeRecord("100\tBob@Example.COM\r\n"
                             "250\tbob@example.com\n"
                             "200\tBOB@example.com\r\n"
                             "-5\tneg@example.com\r\n"
                             "+5\tplus@example.com\r\n"
                             "12x\tbad@example.com\r\n"
                             "\tno-time@example.com\r\n"
                             "300\t\r\n"
                             "99999999999999999999999\tbig@example.com\r\n"
                             "400\tcarol@example.com");
    const TChallengeRecord expected{{"bob@example.com", 250}, {"carol@example.com", 400}};
    EXPECT_EQ(record, expected);
    EXPECT_EQ(FormatChallengeRecord(record), "250\tbob@example.com\r\n400\tcarol@example.com\r\n");
    EXPECT_EQ(ParseChallengeRecord(FormatChallengeRecord(record)), record);
}

TEST(ChallengeRecord, ExpiresOldEntriesAndEntriesFromTheFuture) {
    constexpr int64_t now = 1'000'000;
    TChallengeRecord record{{"recent@x", now - 3599},
                            {"old@x", now - 3600},
                            {"ahead@x", now + 60},
                            {"far-ahead@x", now + 3600}};
    ExpireChallenges(record, now, 1);
    const TChallengeRecord expected{{"recent@x", now - 3599}, {"ahead@x", now + 60}};
    EXPECT_EQ(record, expected);
}

} // namespace
} // namespace qm
