// Every reader of the program's own files against what may stand at their paths instead: a
// FIFO, a device, a folder, a file far too large. Each is refused with an error naming the
// file, at once: nothing waits for a writer or reads without end.
#include "checking/uEngine.h"
#include "config/uAccountStore.h"
#include "config/uOptions.h"
#include "config/uSeenCache.h"
#include "core/uFiles.h"
#include "filtering/uAutorespond.h"
#include "filtering/uLists.h"
#include "filtering/uRulesFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

class LocalFiles : public ::testing::Test {
protected:
    test::TTempFolder data, program;
    test::TRecordingHost host;
    test::TFixedClock clock;
    TEngine engine{host, clock, {data.Path(), program.Path()}};
};

// What stands at the path instead of the file, made by the function.
struct TIntruder {
    const char* name;
    std::function<void(const std::string&)> make;
};

const TIntruder kIntruders[] = {
    {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"symlink to /dev/zero",
     [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    {"folder", [](const std::string& path) { fs::create_directory(path); }},
    // Sparse: beyond every reader's bound without using the disk.
    {"1 GB file",
     [](const std::string& path) {
         FILE* file = std::fopen(path.c_str(), "w");
         ASSERT_NE(file, nullptr);
         std::fclose(file);
         ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
     }},
};

TEST_F(LocalFiles, EveryReaderRefusesWhatIsNotARegularFileOfSaneSize) {
    AddNewAccount(engine.Config).Name = "Home";
    engine.Config.Options.RememberViewed = true;
    fs::create_directory(program.File("Accounts"));

    // Each reader, and whether it refused: an exception, or the error it reports its own way.
    struct TReader {
        const char* name;
        std::string path;
        std::function<bool()> refuses;
    };
    auto throws = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    };
    const TReader readers[] = {
        {"options file", engine.Env.Folders.OptionsFile(),
         [&] { return !OptionsFileProblem(engine.Env.Folders.OptionsFile()).empty(); }},
        {"allow list", data.File("WhiteList.dat"),
         [&] { return throws([&] { LoadLists(engine.Filter); }); }},
        {"rules file", RulesFilePath(engine.Filter),
         [&] { return throws([&] { LoadRules(engine.Filter); }); }},
        {"junk index", program.File("Accounts/Home.dat"),
         [&] {
             LoadJunkIndex(engine.Config, engine.Config.IdAt(1));
             return !engine.Config.Account(engine.Config.IdAt(1)).JunkIndexError.empty();
         }},
        {"seen cache", SeenCachePath(engine.Config, engine.Config.IdAt(1)),
         [&] {
             host.Errors.clear();
             LoadViewed(engine.Config, engine.Config.IdAt(1));
             return host.Errors.size() == 1;
         }},
        {"challenge settings", program.File("Autorespond.dat"),
         [&] { return throws([&] { LoadAutorespond(engine.Filter); }); }},
    };
    for (const TReader& reader : readers) {
        for (const TIntruder& intruder : kIntruders) {
            SCOPED_TRACE(std::string(reader.name) + ", " + intruder.name);
            intruder.make(reader.path);
            EXPECT_TRUE(reader.refuses());
            fs::remove(reader.path);
        }
    }
}

TEST(ReadFile, ReadsRegularFilesUpToTheirBound) {
    test::TTempFolder folder;
    std::string content = "left as it was";
    EXPECT_FALSE(ReadFile(folder.File("missing"), content));
    EXPECT_EQ(content, "");

    folder.Write("ten", "0123456789");
    EXPECT_TRUE(ReadFile(folder.File("ten"), content, 10));
    EXPECT_EQ(content, "0123456789");
    try {
        ReadFile(folder.File("ten"), content, 9);
        ADD_FAILURE() << "a file beyond the bound was read";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder.File("ten")), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos);
    }
    EXPECT_EQ(content, "");

    // A file whose size says nothing (as those of /proc) is still bounded while it is read.
    EXPECT_THROW(ReadFile("/proc/self/maps", content, 16), std::runtime_error);
    EXPECT_EQ(content, "");
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Files written as a batch: in place and readable after Sync; one that cannot be put in
// place is named in its slot and keeps nothing of it, the others are not held back.
TEST(FileBatch, SyncPutsEveryFileInPlaceOrSaysWhyNot) {
    test::TTempFolder folder;
    std::filesystem::create_directory(folder.File("taken"));
    {
        TFileBatch batch(2);
        batch.Add(folder.File("one.eml"), "first");
        EXPECT_FALSE(batch.Full());
        batch.Add(folder.File("taken"), "refused: a folder has the name");
        EXPECT_TRUE(batch.Full());
        EXPECT_FALSE(folder.Exists("one.eml")); // not before it is on disk
        const std::vector<std::string> errors = batch.Sync();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], "");
        EXPECT_NE(errors[1].find(folder.File("taken")), std::string::npos) << errors[1];
        EXPECT_EQ(folder.Read("one.eml"), "first");
        EXPECT_EQ(batch.Count(), 0u);

        batch.Add(folder.File("two.eml"), "never synced");
    }
    EXPECT_FALSE(folder.Exists("two.eml"));
    size_t left = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
        left += file.path().filename().string().rfind(".qm-", 0) == 0;
    EXPECT_EQ(left, 0u); // no temporary file stays behind
}

} // namespace
} // namespace qm
