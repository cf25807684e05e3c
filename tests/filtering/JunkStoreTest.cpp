// The junk store: file names built from message text, the junk files and removing entries.
#include "checking/uEngine.h"
#include "core/uDateTime.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uJunkStore.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <filesystem>
#include <sys/stat.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

// Tests pass this value as a fractional day count; a value of 0 instead means the message has no
// date, as the no-date test shows.
constexpr double kDecember16 = 46372.75; // 2026-12-16 18:00

// Each test gets a recording host, a fixed clock and a temporary folder, with the program folder
// at "prog/" inside it, so junk files land in prog/Junk. The members are built in declaration
// order, so host, clock and folder exist before the engine is built from them.
class JunkStore : public ::testing::Test {
protected:
    // One account is added so that IdAt(1) in every helper and test names an account; all tests
    // work on that one account.
    void SetUp() override { engine.Config.Accounts.Add().Name = "Ann"; }

    // Returns a reference, so tests see the list as the store changes it; the newest entry sits at
    // index 0, as the numbering test shows.
    std::deque<TJunkEntry>& List() { return engine.Config.Account(engine.Config.IdAt(1)).JunkList; }
    // The junk folder does not exist until a file has been saved, hence the exists check; sorting
    // makes the result independent of directory order.
    std::vector<std::string> FilesInJunk() const {
        std::vector<std::string> names;
        if (fs::exists(folder.File("prog/Junk")))
            for (const auto& file : fs::directory_iterator(folder.File("prog/Junk")))
                names.push_back(file.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Adds an entry with size 3 and then writes its file, so each call leaves both a list entry
    // and a file on disk.
    TJunkEntry& Junk(const std::string& subject, const std::string& sender = "bob@example.com") {
        TJunkEntry& entry =
            AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), sender,
                         "ann@example.org", subject, kDecember16, 3);
        // A header line, a blank line and a body, each ending in CRLF.
        SaveJunkFile(engine.Filter, entry, "Subject: " + subject + "\r\n\r\nbody\r\n");
        return entry;
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, TFolders{folder.Path(), folder.File("prog/")}};
};

// With the same subject, sender and date, the first entry keeps the bare name and later ones get "
// 0", then " 1" before ".txt"; new entries go to the front, so index 2 is the first one added.
TEST_F(JunkStore, SameSubjectSenderAndDateAreNumbered) {
    Junk("Hello");
    Junk("Hello");
    Junk("Hello");
    ASSERT_EQ(List().size(), 3u);
    EXPECT_EQ(List()[2].FileName, "Hello - bob@example.com (2026-12-16).txt");
    EXPECT_EQ(List()[1].FileName, "Hello - bob@example.com (2026-12-16) 0.txt");
    EXPECT_EQ(List()[0].FileName, "Hello - bob@example.com (2026-12-16) 1.txt"); // the head
    EXPECT_EQ(FilesInJunk().size(), 3u);
    EXPECT_EQ(JunkFilePath(engine.Filter, List()[0]),
              folder.File("prog/Junk/Hello - bob@example.com (2026-12-16) 1.txt"));
}

// An entry whose file is not (or no longer) there still owns its name: a later file
// must not become the file of two entries.
TEST_F(JunkStore, AnEntryWithoutItsFileKeepsItsName) {
    // No file is saved here, so the folder alone would show the bare name as free; the " 0" below
    // proves the list is checked as well.
    AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "bob@example.com",
                 "ann@example.org", "Hi", kDecember16, 1);
    const TJunkEntry& second =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "bob@example.com",
                     "ann@example.org", "Hi", kDecember16, 1);
    EXPECT_EQ(second.FileName, "Hi - bob@example.com (2026-12-16) 0.txt");
}

// Each case puts path separators, reserved characters, control bytes, C1 controls or invalid UTF-8
// into the subject or sender.
TEST_F(JunkStore, HostileTextsNeverLeaveTheJunkFolder) {
    struct TCase {
        const char *subject, *sender;
    };
    for (const TCase& c : {TCase{"../../etc/passwd", "bob@example.com"},
                           TCase{"a/b\\c:d*e?f\"g<h>i|j", "x/../y@example.com"},
                           TCase{"line\r\nbreak\x01\x7f\ttab", "bob@example.com"},
                           TCase{"..", ".."}, TCase{"\xFF\xFE not UTF-8", "bob@example.com"},
                           TCase{"C1\xC2\x85next\xC2\x9B[31m", "bob\xC2\x80@example.com"}}) {
        const TJunkEntry& entry = Junk(c.subject, c.sender);
        const std::string& name = entry.FileName;
        // Characters reserved in file names must all be gone from the name, whichever text they
        // came from.
        EXPECT_EQ(name.find_first_of("\\/?*:\"<>|"), std::string::npos) << name;
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) {
            // C0 control bytes and DEL must not survive, so CR, LF and tab cannot split or bend
            // the name.
            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        })) << name;
        // The C1 controls are encoded as 0xC2 followed by 0x80..0x9F, so that byte pair must never
        // appear.
        for (size_t i = 0; i + 1 < name.size(); ++i) // U+0080..U+009F
            EXPECT_FALSE(name[i] == '\xC2' && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
                << name;
        // Bytes such as 0xFF 0xFE must not carry through, so the name stays valid UTF-8.
        EXPECT_TRUE(IsValidUtf8(name)) << name;
        EXPECT_TRUE(fs::exists(JunkFilePath(engine.Filter, entry))) << name;
        // The parent check proves that ".." in subject or sender never climbed out of prog/Junk.
        EXPECT_EQ(fs::path(JunkFilePath(engine.Filter, entry)).parent_path(),
                  fs::path(folder.File("prog/Junk")));
    }
    // Six cases give six files, so no two cleaned names collided and overwrote one another.
    EXPECT_EQ(FilesInJunk().size(), 6u);
    // Followed as a path from prog/Junk, "../../etc/passwd" would reach etc in the temporary
    // folder; its absence shows the path was not followed.
    EXPECT_FALSE(fs::exists(folder.File("etc")));
}

// A date of 0 drops the " (date)" part, leaving subject, " - ", sender and ".txt".
TEST_F(JunkStore, AMessageWithoutADateHasNoDateInItsName) {
    const TJunkEntry& entry =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "bob@example.com",
                     "ann@example.org", "Hi", 0, 1);
    EXPECT_EQ(entry.FileName, "Hi - bob@example.com.txt");
}

// 300 two-byte characters make 600 bytes, well over the 255-byte limit.
TEST_F(JunkStore, LongTextsAreCutBetweenCharactersAndNamesStayUnique) {
    std::string subject;
    for (int i = 0; i < 300; ++i)
        subject += "\xC3\xA4";
    const TJunkEntry first = Junk(subject);
    const TJunkEntry second = Junk(subject);
    for (const TJunkEntry* entry : {&first, &second}) {
        // At least 254 bytes: with two-byte characters, a cut on a character boundary can lose at
        // most one byte under the limit.
        EXPECT_LE(entry->Subject.size(), 255u);
        EXPECT_GE(entry->Subject.size(), 254u);
        EXPECT_TRUE(IsValidUtf8(entry->Subject));
        EXPECT_LE(entry->FileName.size(), 255u);
        EXPECT_TRUE(IsValidUtf8(entry->FileName));
    }
    // Even after cutting, each name still ends in ".txt", and the second keeps its " 0" number
    // inside the limit.
    EXPECT_EQ(first.FileName.substr(first.FileName.size() - 4), ".txt");
    EXPECT_EQ(second.FileName.substr(second.FileName.size() - 6), " 0.txt");
    EXPECT_EQ(FilesInJunk().size(), 2u);
}

// Many messages with one sender, subject and day: every name is new, numbered in turn, and
// a name of the junk folder or of an earlier entry is never given again.
TEST_F(JunkStore, SharedBaseNamesAreNumberedInTurn) {
    // floor drops the time of day, so the date part matches the day the store writes into the
    // name.
    const std::string base =
        "Win - x@spam.example (" + FormatDateTime(std::floor(kDecember16)) + ")";
    // A file that no entry owns already holds number 3; the store must skip that number.
    folder.Write("prog/Junk/" + base + " 3.txt", "a file already there");
    std::set<std::string> names;
    // No files are saved, so only the list and the one existing file decide which names are taken.
    for (int i = 0; i < 300; ++i)
        names.insert(AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                                  "x@spam.example", "", "Win", kDecember16, 1)
                         .FileName);
    EXPECT_EQ(names.size(), 300u);
    EXPECT_TRUE(names.count(base + ".txt"));
    // The bare name plus numbers 0..2 and 4..299 makes 300 names, so 299 is the last number and
    // 300 is never reached.
    EXPECT_FALSE(names.count(base + " 3.txt"));
    EXPECT_TRUE(names.count(base + " 299.txt"));
    EXPECT_FALSE(names.count(base + " 300.txt"));
}

// Size is clamped to 0..65535: 70000 becomes 65535, -5 becomes 0, and 1234 is kept as it is.
TEST_F(JunkStore, SizeIsCappedToSixteenBits) {
    EXPECT_EQ(AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "b@x",
                           "a@x", "s", 0, 70000)
                  .Size,
              65535);
    EXPECT_EQ(AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "b@x",
                           "a@x", "s", 0, -5)
                  .Size,
              0);
    EXPECT_EQ(AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "b@x",
                           "a@x", "s", 0, 1234)
                  .Size,
              1234);
}

// The copy is the message alone: the line that ends a POP3 answer is not part of it.
TEST_F(JunkStore, FileHoldsTheLinesWithCrLfAndNoEndMarker) {
    const TJunkEntry& entry =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "bob@example.com",
                     "ann@example.org", "Hi", kDecember16, 1);
    // Saving again replaces the earlier content instead of appending to it.
    SaveJunkFile(engine.Filter, entry, "old");
    // A lone LF is written as CRLF, and a last line with no line end gets CRLF added.
    SaveJunkFile(engine.Filter, entry, "A: 1\r\nB: 2\r\n\r\nbody\nlast");
    const std::string path = JunkFilePath(engine.Filter, entry);
    EXPECT_EQ(test::TTempFolder::ReadPath(path), "A: 1\r\nB: 2\r\n\r\nbody\r\nlast\r\n");
    // Empty text gives an empty file, with no CRLF added.
    SaveJunkFile(engine.Filter, entry, "");
    EXPECT_EQ(test::TTempFolder::ReadPath(path), "");

    // The file must be readable and writable by its owner alone, and the junk folder open to its
    // owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.File("prog/Junk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(FilesInJunk().size(), 1u); // no temporary file left behind
}

TEST_F(JunkStore, AFileThatCannotBeWrittenIsAnError) {
    // A plain file named prog blocks creating prog/Junk, so the write cannot succeed.
    folder.Write("prog", "a file where the program folder should be");
    const TJunkEntry& entry =
        AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), "bob@example.com",
                     "ann@example.org", "Hi", kDecember16, 1);
    EXPECT_THROW(SaveJunkFile(engine.Filter, entry, "x"), std::runtime_error);
}

// A name read back from a damaged junk index is never used as a path.
TEST_F(JunkStore, AnUnsafeStoredNameIsNeverFollowed) {
    folder.Write("victim.txt", "keep me");
    // Put in the list by hand, as if read back from a damaged index, so AddJunkEntry never cleaned
    // this name.
    TJunkEntry entry;
    entry.FromAddress = "bob@example.com";
    entry.FileName = "../../victim.txt";
    List().push_front(entry);
    // An empty path marks a name that would leave the junk folder.
    EXPECT_EQ(JunkFilePath(engine.Filter, entry), "");
    EXPECT_THROW(SaveJunkFile(engine.Filter, entry, "x"), std::runtime_error);
    // The entry is still found by its name and dropped, but no file is deleted, as victim.txt
    // shows.
    EXPECT_TRUE(RemoveJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                                "../../victim.txt"));
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(folder.Read("victim.txt"), "keep me");
}

TEST_F(JunkStore, RemoveTakesExactlyTheEntryWithThatFile) {
    Junk("Hello");
    Junk("Hello");
    Junk("Hello");
    const std::string middle = List()[1].FileName;
    const std::string middlePath = JunkFilePath(engine.Filter, List()[1]);

    // The three share sender, subject and size; only the file name tells them apart.
    for (const std::string& miss : {middle + " ", middle.substr(1), std::string("Hello.txt 9")})
        EXPECT_FALSE(
            RemoveJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), miss))
            << miss;
    EXPECT_EQ(List().size(), 3u);

    // Names are compared without regard to ASCII case, so the upper-cased name still takes the
    // middle entry and deletes its file.
    EXPECT_TRUE(RemoveJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                                ToUpperAscii(middle)));
    ASSERT_EQ(List().size(), 2u);
    EXPECT_NE(List()[0].FileName, middle);
    EXPECT_NE(List()[1].FileName, middle);
    EXPECT_FALSE(fs::exists(middlePath));
    EXPECT_EQ(FilesInJunk().size(), 2u);
}

// The Delete command's many junk rows: the entries go in one pass, their files after.
TEST_F(JunkStore, TakeManyEntriesThenRemoveTheirFiles) {
    folder.Write("victim.txt", "keep me");
    Junk("One");
    Junk("Two");
    Junk("Three");
    TJunkEntry unsafe;
    unsafe.FileName = "../../victim.txt";
    List().push_back(unsafe);
    const std::string three = List()[0].FileName;
    const std::string one = List()[2].FileName;

    // The list holds an upper-cased match, a duplicate, the unsafe name and a name no entry has.
    const std::vector<std::string> paths =
        TakeJunkEntries(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                        {ToUpperAscii(three), one, "../../victim.txt", "Nothing.txt", one});
    // The entries are gone from the list while their files stay on disk until RemoveJunkFiles
    // runs.
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0].Subject, "Two");
    // Only "Three" and "One" yield paths: the duplicate adds no second path, and the unsafe entry
    // leaves the list without one.
    ASSERT_EQ(paths.size(), 2u); // none for the unsafe name
    EXPECT_EQ(FilesInJunk().size(), 3u);

    fs::remove(paths[1]); // a file already gone is no failure
    // The result is 0 even though one path was already deleted, so a missing file does not count
    // against it.
    EXPECT_EQ(RemoveJunkFiles(paths, [] {}), 0u);
    // Only the file of "Two" is left.
    EXPECT_EQ(FilesInJunk().size(), 1u);
    EXPECT_EQ(folder.Read("victim.txt"), "keep me");
}

TEST_F(JunkStore, AnEntryWhoseFileWasRemovedByHandIsStillRemoved) {
    const TJunkEntry& entry = Junk("Hello");
    const std::string name = entry.FileName;
    fs::remove(JunkFilePath(engine.Filter, entry));
    // Removal by name succeeds even when the file was deleted by hand, so the entry does not
    // linger.
    EXPECT_TRUE(RemoveJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)), name));
    EXPECT_TRUE(List().empty());
}

} // namespace
} // namespace qm
