// The per-account lists of viewed messages kept across runs: round trip through start-up,
// the RememberViewed switch, and files the program did not write.
#include "config/uSeenCache.h"

#include "checking/uEngine.h"
#include "config/uAccountStore.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using Ids = std::vector<std::string>;

// Each test gets its own empty data and program folders, a host whose Errors list collects
// reported problems, and an engine built over those two folders, so files from one test never
// reach another.
class SeenCache : public ::testing::Test {
protected:
    test::TTempFolder data, program;
    test::TRecordingHost host;
    test::TFixedClock clock;
    // Declared after host, clock, data and program because members are built in declaration order
    // and the engine is constructed from them.
    TEngine engine{host, clock, {data.Path(), program.Path()}};

    // Saving and loading the lists depend on RememberViewed, so it is set before every test; the
    // test of the off case clears it itself.
    void SetUp() override { engine.Config.Options.RememberViewed = true; }
    // Accounts saved to the options file, so that start-up can read them back.
    void SavedAccounts(int count) {
        // Positions passed to IdAt count from 1 here, matching the names A1, A2 and so on; each
        // account is saved right after it is added, so LoadAccounts can find it later.
        for (int n = 1; n <= count; ++n) {
            AddNewAccount(engine.Config).Name = "A" + std::to_string(n);
            SaveAccount(engine.Config, engine.Config.IdAt(n));
        }
    }
    // Returns a reference so a test can assign a whole list in place; n uses the same 1-based
    // positions as SavedAccounts.
    Ids& Viewed(int n) { return engine.Config.Account(engine.Config.IdAt(n)).ViewedMsgIDs; }
};

TEST_F(SeenCache, ListsSurviveARestart) {
    SavedAccounts(3);
    Viewed(1) = {"46000,5<a@example.com>", "46001<B@Example.com>"};
    Viewed(3) = {"46002,25<c@example.com>"};
    // An account whose list is empty keeps its old file: its entries come back.
    data.Write("Account_2.ids", "old<x@example.com>\r\n");

    SaveViewed(engine.Config);
    // Each identifier becomes one line ending in CR LF, in list order, with its letter case and
    // commas kept and nothing after the last line end.
    EXPECT_EQ(data.Read("Account_1.ids"), "46000,5<a@example.com>\r\n46001<B@Example.com>\r\n");
    struct stat info {};
    ASSERT_EQ(stat(data.File("Account_1.ids").c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and keeps the permissions, which must be owner
    // read and write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Reading the accounts back also reads each account's list from its file, replacing what the
    // test put in memory; none of the three files may cause a reported problem.
    LoadAccounts(engine.Config);
    EXPECT_EQ(Viewed(1), (Ids{"46000,5<a@example.com>", "46001<B@Example.com>"}));
    EXPECT_EQ(Viewed(2), (Ids{"old<x@example.com>"}));
    EXPECT_EQ(Viewed(3), (Ids{"46002,25<c@example.com>"}));
    EXPECT_TRUE(host.Errors.empty());
}

TEST_F(SeenCache, RememberViewedOffTouchesNoFile) {
    SavedAccounts(1);
    data.Write("Account_1.ids", "kept<a@example.com>\r\n");
    // Switched off only after the old file exists, so the test can tell that saving neither
    // rewrote nor removed it.
    engine.Config.Options.RememberViewed = false;
    Viewed(1) = {"new<b@example.com>"};

    SaveViewed(engine.Config);
    EXPECT_EQ(data.Read("Account_1.ids"), "kept<a@example.com>\r\n");
    // Loading with the switch off keeps the in-memory list instead of replacing it with the file's
    // entry.
    LoadViewed(engine.Config, engine.Config.IdAt(1));
    EXPECT_EQ(Viewed(1), (Ids{"new<b@example.com>"}));
}

TEST_F(SeenCache, FilesNotWrittenByUsAreReadLineByLine) {
    struct TCase {
        const char* name;
        std::string content;
        Ids ids;
    };
    // Only CR LF and LF end a line: a CR followed by another byte stays inside the identifier.
    const TCase cases[] = {
        {"LF line ends, no final line end", "a\nb", {"a", "b"}},
        {"empty lines skipped", "\r\n\r\na\r\n\n\nb\r\n", {"a", "b"}},
        {"lone CR inside a line", "a\rb\r\n", {"a\rb"}},
        {"NUL and high bytes kept", std::string("a\0b\xff\r\n", 6), {std::string("a\0b\xff", 4)}},
        {"empty file", "", {}},
    };
    // The NUL case builds its strings with explicit lengths, 6 and 4, because a plain literal
    // would stop at the embedded zero byte.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseViewedLines(c.content), c.ids);
    }
    // Identifiers that cannot be one line each are not written.
    EXPECT_EQ(FormatViewedLines({"a", "b\r\nc", "", "d\n"}), "a\r\n");
}

TEST_F(SeenCache, UnreadableFileIsReportedAndStartUpGoesOn) {
    SavedAccounts(2);
    // A folder where the file should be makes reading it fail; this is the first of the two
    // failures the test expects.
    std::filesystem::create_directory(data.File("Account_1.ids"));
    // Far too large to be ours: refused without being read.
    data.Write("Account_2.ids", "x\r\n");
    // truncate sets the length to 1 << 30 bytes, one gibibyte, without the test writing that much
    // data.
    ASSERT_EQ(truncate(data.File("Account_2.ids").c_str(), off_t{1} << 30), 0);

    LoadAccounts(engine.Config);
    ASSERT_EQ(engine.Config.AccountCount(), 2);
    EXPECT_TRUE(Viewed(1).empty());
    EXPECT_TRUE(Viewed(2).empty());
    // Each bad file is reported once, in account order, and both accounts still load with empty
    // lists, so one unreadable list does not stop start-up.
    ASSERT_EQ(host.Errors.size(), 2u);
    EXPECT_NE(host.Errors[0].second.find("Account_1.ids"), std::string::npos);
    EXPECT_NE(host.Errors[1].second.find("too large"), std::string::npos);
}

TEST_F(SeenCache, WriteFailureStopsAtTheFailingAccount) {
    SavedAccounts(2);
    Viewed(1) = {"a"};
    Viewed(2) = {"b"};
    std::filesystem::create_directory(data.File("Account_1.ids")); // cannot be replaced

    SaveViewed(engine.Config);
    // Exactly one error: after the failure on account 1 nothing more is tried, which is why no
    // file exists for account 2 although its list is not empty.
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_NE(host.Errors[0].second.find("Account_1.ids"), std::string::npos);
    EXPECT_FALSE(data.Exists("Account_2.ids"));
}

} // namespace
} // namespace qm
