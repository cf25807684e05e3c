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

// The list of unsent challenges reads back what it wrote, and of a damaged file what it can.
TEST(UnsentChallenges, ReadsWhatItCanAndWritesOneLineEach) {
    const TUnsentChallenges unsent{
        {"2026-12-17 Bob.txt", "Bob@Example.com", "<m1@example.com>", "Lunch?", 100, 0, 0},
        {"2026-12-17 Eve.txt", "eve@example.com", "", "tab\there\r\nand a break", 200, 250, 2},
    };
    const std::string text = FormatUnsentChallenges(unsent);
    EXPECT_EQ(text,
              "100\t0\t0\t2026-12-17 Bob.txt\tBob@Example.com\t<m1@example.com>\tLunch?\r\n"
              "200\t250\t2\t2026-12-17 Eve.txt\teve@example.com\t\ttab here  and a break\r\n");
    TUnsentChallenges expected = unsent;
    expected[1].Subject = "tab here  and a break";
    EXPECT_EQ(ParseUnsentChallenges(text), expected);

    const TUnsentChallenges damaged =
        ParseUnsentChallenges("1\t0\t0\tA.txt\ta@x\t\tfirst\r\n"
                              "2\t0\t0\tA.txt\ta@x\t\tthe same junk file again\r\n"
                              "-1\t0\t0\tB.txt\tb@x\t\tnegative\r\n"
                              "1\t0\t4\tC.txt\tc@x\t\ttoo many tries\r\n"
                              "1\t0\t0\t\td@x\t\tno junk file\r\n"
                              "1\t0\t0\tE.txt\t\t\tno recipient\r\n"
                              "1\t0\t0\tF.txt\tf@x\tfields missing\r\n"
                              "100\ttwo\r\n"
                              "1\t0\t1\tG.txt\tg@x\t<g@x>\tlast");
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].Subject, "first");
    EXPECT_EQ(damaged[1].JunkFile, "G.txt");
    EXPECT_EQ(damaged[1].Tries, 1);
    // The record of challenged addresses reads none of these lines as an address.
    EXPECT_TRUE(ParseChallengeRecord(text).empty());
}

// An unsent challenge is tried at once when no try failed yet (a check killed while
// sending), then after a pause that grows, at most three times within the window.
// After a killed check, a challenge the server accepted, or whose sending had started and may
// have reached the server, is never sent again; one that failed, or never started, is.
TEST(UnsentChallenges, TheSendingJournalDecidesWhatGoesAgain) {
    struct {
        const char* journal;
        bool kept;
    } cases[] = {
        {"", true},                               // never handed to a connection
        {"S J.txt\n", false},                     // in flight when the process died
        {"S J.txt\nA J.txt\n", false},            // accepted
        {"S J.txt\nF J.txt\n", true},             // failed: tried again under the retry rules
        {"S J.txt\nF J.txt\nS J.txt\n", false},   // failed, then in flight again
        {"S K.txt\nA K.txt\nX J.txt\nS J", true}, // another's, a damaged line, a cut one
    };
    for (const auto& c : cases) {
        TUnsentChallenges unsent{{"J.txt", "j@x", "", "", 1, 0, 0}};
        DropJournalledChallenges(unsent, c.journal);
        EXPECT_EQ(unsent.size(), c.kept ? 1u : 0u) << c.journal;
    }
}

TEST(UnsentChallenges, RetriesAreBoundedInTriesAndTime) {
    constexpr int64_t start = 1'000'000;
    struct {
        int32_t tries;
        int64_t lastTry; // after start, in seconds
        int64_t now;     // after start, in seconds
        int32_t hours;
        bool due;
    } cases[] = {
        {0, 0, 0, 24, true},             // planned, never tried: due at once
        {1, 0, 599, 24, false},          // ten minutes after the first failure
        {1, 0, 600, 24, true},           //
        {2, 600, 600 + 3599, 24, false}, // an hour after the second
        {2, 600, 600 + 3600, 24, true},  //
        {3, 0, 7200, 24, false},         // three tries are all
        {1, 0, 24 * 3600, 24, false},    // the window has passed
        {2, 0, 1200, 1, true},           // a short window shortens the pause (a third of it)
        {1, 600, 0, 24, true},           // a clock set back does not hold it for good
    };
    for (const auto& c : cases) {
        const TUnsentChallenge challenge{"J.txt", "x@y", "", "", start, start + c.lastTry, c.tries};
        EXPECT_EQ(ChallengeRetryDue(challenge, start + c.now, c.hours), c.due)
            << c.tries << " tries, now +" << c.now;
    }
    TUnsentChallenges unsent{{"A", "a@x", "", "", start, 0, 2},
                             {"B", "b@x", "", "", start, 0, 3},
                             {"C", "c@x", "", "", start - 3600, 0, 0},
                             {"D", "d@x", "", "", start + 3600, 0, 0}};
    ExpireUnsentChallenges(unsent, start, 1);
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].JunkFile, "A");
    EXPECT_EQ(ChallengeRetryHours(0), 24);
    EXPECT_EQ(ChallengeRetryHours(5), 5);
}

} // namespace
} // namespace qm
