// Free names in the temporary folder for tests: numbered from the requested name, never outside.
#include "support/TTempFileName.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace qm {
namespace {

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : Name_(name) {
        if (const char* old = std::getenv(name)) Old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (Old_)
            setenv(Name_, Old_->c_str(), 1);
        else
            unsetenv(Name_);
    }

private:
    const char* Name_;
    std::optional<std::string> Old_;
};

TEST(TempFileName, NumbersFromTheRequestedName) {
    test::TTempFolder folder;
    TScopedEnv tmp("TMPDIR", folder.Path());
    EXPECT_EQ(test::TempFileName("note.txt"), folder.File("note.txt"));
    folder.Write("note.txt", "x");
    EXPECT_EQ(test::TempFileName("note.txt"), folder.File("note1.txt"));
    folder.Write("note1.txt", "x");
    EXPECT_EQ(test::TempFileName("note.txt"), folder.File("note2.txt")); // never note11.txt
    folder.Write("report", "x");
    EXPECT_EQ(test::TempFileName("report"), folder.File("report1"));
    folder.Write("archive.tar.gz", "x");
    EXPECT_EQ(test::TempFileName("archive.tar.gz"), folder.File("archive.tar1.gz"));
    // A name from a message cannot reach outside the folder.
    EXPECT_EQ(test::TempFileName("../../etc/passwd"), folder.File("passwd"));
    EXPECT_EQ(test::TempFileName(".."), folder.File("file"));
}

} // namespace
} // namespace qm
