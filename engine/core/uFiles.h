// Whole-file reading and crash-safe file replacement: every file the program writes goes
// through WriteFileAtomic, so a crash never leaves a half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Replaces the file at path with content: a temporary file under a short unique name in the
// same folder is written, flushed to disk and renamed over the old one, then the folder itself
// is flushed. The short name leaves a file whose name is at the file system's limit (a junk
// file of 255 bytes) replaceable. The file
// gets mode 0600 when ownerOnly, else the mode the user's umask gives a new file (0666 less
// the umask). Throws std::runtime_error naming the path and
// the reason; the old file is then left as it was.
void WriteFileAtomic(const std::string& path, std::string_view content, bool ownerOnly = true);

// Files written one after another and made durable together, each as WriteFileAtomic would:
// Add writes a file under a temporary name and starts its writing to disk at once; Sync waits
// for them all, renames each into place and flushes each folder once, instead of once per
// file. A file is under its name only once its content is on disk. Files not synced when the
// batch ends are removed.
class TFileBatch {
public:
    explicit TFileBatch(size_t maxFiles = 64) : MaxFiles_(maxFiles) {}
    ~TFileBatch();
    TFileBatch(const TFileBatch&) = delete;
    TFileBatch& operator=(const TFileBatch&) = delete;

    // Throws std::runtime_error naming the path and the reason when the file cannot be
    // written; nothing of it is left then.
    void Add(const std::string& path, std::string_view content, bool ownerOnly = true);
    // For each file added since the last Sync, in order: empty when it is in place and on
    // disk, else why not (its temporary file is removed, an old file at its path kept).
    // The flushes run on a worker thread; between (when set) runs every 20 ms while they
    // do, so that a slow disk does not hold up the events; what it throws comes after the
    // whole batch.
    std::vector<std::string> Sync(const std::function<void()>& between = {});
    size_t Count() const { return Files_.size(); }
    bool Full() const { return Files_.size() >= MaxFiles_; }

private:
    struct TFile {
        int Fd;
        std::string Temporary;
        std::string Path;
    };
    std::vector<TFile> Files_;
    size_t MaxFiles_;
};

// The default bound of ReadFile. Each reader passes the bound of its own kind of file; this
// one is for files with no bound of their own, far beyond any file the program writes.
constexpr size_t kMaxReadFileBytes = 64 * 1024 * 1024;

// Reads the whole file into content. False when the file does not exist; throws
// std::runtime_error when it exists but cannot be read: no permission, an I/O error, not a
// regular file (a folder, a FIFO, a device) or larger than maxBytes. The file is opened
// without blocking and its size checked before anything is read, so a FIFO or /dev/zero at
// the path can neither hang the program nor fill its memory.
bool ReadFile(const std::string& path, std::string& content, size_t maxBytes = kMaxReadFileBytes);

// Flushes a folder to disk, so that a file just created or renamed in it survives a crash.
// Errors are ignored: the data is safe already, only the name may be lost.
void SyncFolder(const std::string& folder);

// Creates the folder (and missing parents) with mode 0700 when it does not exist. Throws
// std::runtime_error when it cannot be created or the path is not a folder.
void EnsurePrivateFolder(const std::string& path);

// True when something (file or folder) exists at path.
bool FileExists(const std::string& path);

// Removes the file; true when it is gone afterwards (also when it never existed).
bool RemoveFile(const std::string& path);

// Renames a file without ever replacing an existing one; false when the target exists or
// the rename fails.
bool RenameFileNoReplace(const std::string& from, const std::string& to);

// Which file is at a path and how it stood: every replacement by WriteFileAtomic makes a
// new file, so a stamp that differs from the one taken at the last read or write says that
// another process wrote it since.
struct TFileStamp {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& path);

// Removes the temporary files an interrupted WriteFileAtomic or TFileBatch left in the
// folder (only names of their exact pattern; nothing else is touched). Call it only while
// no write of this program can be under way there. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::string& folder);
// Whether a file name is one of those temporary names.
bool IsTemporaryFileName(std::string_view name);

} // namespace qm
