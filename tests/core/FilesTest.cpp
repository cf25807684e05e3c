// Files the user exports (a saved part, a saved message) take the user's umask; the
// program's own files stay owner-only whatever it is.
#include "core/uFiles.h"

#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qm {
namespace {

int FileMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Sets the umask for the scope and puts the old one back.
class TScopedUmask {
public:
    explicit TScopedUmask(mode_t mask) : Old_(::umask(mask)) {}
    ~TScopedUmask() { ::umask(Old_); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t Old_;
};

TEST(WriteFileAtomic, ExportedFilesTakeTheUmaskOwnFilesStayPrivate) {
    struct TCase {
        mode_t umask;
        int exported;
    };
    const TCase cases[] = {{077, 0600}, {022, 0644}, {027, 0640}, {002, 0664}, {0, 0666}};
    test::TTempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
        TScopedUmask mask(c.umask);
        WriteFileAtomic(folder.File("part.pdf"), "%PDF-1.7\n", false);
        EXPECT_EQ(FileMode(folder.File("part.pdf")), c.exported);
        WriteFileAtomic(folder.File("own.ini"), "[Options]\r\n");
        EXPECT_EQ(FileMode(folder.File("own.ini")), 0600);
        TFileBatch batch;
        batch.Add(folder.File("batched.txt"), "x", false);
        EXPECT_EQ(batch.Sync(), std::vector<std::string>{""});
        EXPECT_EQ(FileMode(folder.File("batched.txt")), c.exported);
    }
}

} // namespace
} // namespace qm
