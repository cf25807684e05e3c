// The rules log: its header line, the six fields of each line, and when nothing is written.
#include "checking/uEngine.h"
#include "filtering/uRulesLog.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using test::TTempFolder;

class RulesLogTest : public ::testing::Test {
protected:
    TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};

    void Log(const std::string& action, const std::string& subject) {
        LogRule(RulesLogOf(Engine.Config), action, "Boss", "Jane Doe <jane@example.com>", subject,
                "Work");
    }
};

constexpr const char* kHeader = "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r\n";

TEST_F(RulesLogTest, NothingIsWrittenWithLoggingOff) {
    Log("DELETE", "x");
    EXPECT_FALSE(Data.Exists("Rules.log"));
}

TEST_F(RulesLogTest, LinesAreAppendedAfterTheHeaderLine) {
    Engine.Config.Options.LogRules = true;
    Clock.Value = 46000.5; // 9 December 2025, noon
    Log("PROTECT", "Quarterly\treport");
    Clock.Value = 46001.0; // midnight: the date alone
    LogRule(RulesLogOf(Engine.Config), "DELETE", "BlackList", "spam@example.net", "Buy now",
            "Home");
    EXPECT_EQ(Data.Read("Rules.log"),
              std::string(kHeader) +
                  "2025-12-09 12:00:00\tPROTECT\tBoss\tJane Doe <jane@example.com>\t"
                  "Quarterly report\tWork\r\n"
                  "2025-12-10\tDELETE\tBlackList\tspam@example.net\tBuy now\tHome\r\n");
    struct stat info {};
    ASSERT_EQ(stat(RulesLogOf(Engine.Config).Path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A deleted log starts again with its header line.
    std::remove(RulesLogOf(Engine.Config).Path.c_str());
    Clock.Value = 46000.5;
    Log("SPAM", "Again");
    EXPECT_EQ(Data.Read("Rules.log"),
              std::string(kHeader) +
                  "2025-12-09 12:00:00\tSPAM\tBoss\tJane Doe <jane@example.com>\tAgain\tWork\r\n");
}

// A line break in any field would split the record in two, so it becomes a space.
TEST_F(RulesLogTest, EveryRecordStaysOnOneLine) {
    Engine.Config.Options.LogRules = true;
    LogRule(RulesLogOf(Engine.Config), "EXE", "Rule\r\n2", "a@b\n", "Line\r\nbreak", "Acc\rount");
    const std::string text = Data.Read("Rules.log");
    EXPECT_EQ(text.substr(text.find("\tEXE\t")), "\tEXE\tRule  2\ta@b \tLine  break\tAcc ount\r\n");
}

TEST_F(RulesLogTest, AFileThatCannotBeWrittenIsSkipped) {
    Engine.Config.Options.LogRules = true;
    Engine.Env.Folders.DataFolder = Data.File("missing/folder/");
    EXPECT_NO_THROW(Log("DELETE", "x"));
    ASSERT_EQ(mkdir(Data.File("Rules.log").c_str(), 0700), 0); // not a file
    Engine.Env.Folders.DataFolder = Data.Path();
    EXPECT_NO_THROW(Log("DELETE", "x"));
}

// A FIFO at the log's path would hold the check until a reader came, and is no log.
TEST_F(RulesLogTest, AFifoAtThePathIsNeitherWaitedForNorWritten) {
    Engine.Config.Options.LogRules = true;
    const std::string fifo = Data.File("Rules.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto logged = std::async(std::launch::async, [&] { Log("DELETE", "x"); });
    const bool returned = logged.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // A reader, so that a writer that waits can end; the log then writes to it, or does not.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    logged.wait();
    EXPECT_TRUE(returned) << "the log waited for a reader";
    Log("DELETE", "y");
    char buffer[256];
    EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "the log wrote into the FIFO";
    close(reader);
}

} // namespace
} // namespace qm
