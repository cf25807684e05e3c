// Whole-file reading and crash-safe file replacement on POSIX file descriptors.
#include "core/uFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qm {
namespace {
// The start of every temporary file's name (WriteTemporary); mkostemp() fills in six
// letters and digits.
constexpr std::string_view kTemporaryPrefix = ".qm-";
constexpr size_t kTemporaryRandom = 6;
} // namespace

namespace {

// Keeps the error number, so that a caller can tell a refused permission from a missing file.
std::system_error FileError(const std::string& what, const std::string& path, int error) {
    return std::system_error(error, std::generic_category(), what + " " + path);
}

// Closes the descriptor when the scope ends.
class TFd {
public:
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Close() {
        int result = 0;
        if (Fd >= 0) result = ::close(Fd);
        Fd = -1;
        return result;
    }
    int Fd;
};

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The process's file mode creation mask, read without changing it: umask() alone can only
// be read by setting it, which would race with files other threads create meanwhile.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The content in a new temporary file beside path, with its mode set; not yet flushed. On
// failure the temporary file is gone and the error names path.
void WriteTemporary(const std::string& path, std::string_view content, bool ownerOnly, TFd& file,
                    std::string& temporary) {
    const std::string folder = FolderOf(path);
    temporary = (folder.empty() ? std::string() : folder + "/") + ".qm-XXXXXX";
    file.Fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (file.Fd < 0) throw FileError("cannot create a temporary file for", path, errno);
    const char* what = nullptr;
    // mkostemp creates 0600 whatever the umask; a file the user exports gets the mode a new
    // file of theirs would have.
    if (::fchmod(file.Fd, ownerOnly ? 0600 : 0666 & ~CurrentUmask()) != 0)
        what = "cannot set the mode of";
    else if (!WriteAll(file.Fd, content))
        what = "cannot write";
    if (!what) return;
    const int error = errno;
    file.Close();
    ::unlink(temporary.c_str());
    throw FileError(what, path, error);
}

} // namespace

void WriteFileAtomic(const std::string& path, std::string_view content, bool ownerOnly) {
    const std::string folder = FolderOf(path);
    TFd file(-1);
    std::string temporary;
    WriteTemporary(path, content, ownerOnly, file, temporary);

    auto fail = [&](const char* what) {
        int error = errno;
        file.Close();
        ::unlink(temporary.c_str());
        return FileError(what, path, error);
    };
    if (::fsync(file.Fd) != 0) throw fail("cannot flush");
    if (file.Close() != 0) throw fail("cannot close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail("cannot replace");

    // The rename itself reaches the disk only when the folder is flushed.
    SyncFolder(folder);
}

TFileBatch::~TFileBatch() {
    for (const TFile& file : Files_) {
        ::close(file.Fd);
        ::unlink(file.Temporary.c_str());
    }
}

void TFileBatch::Add(const std::string& path, std::string_view content, bool ownerOnly) {
    TFd file(-1);
    std::string temporary;
    WriteTemporary(path, content, ownerOnly, file, temporary);
#ifdef __linux__
    // The disk gets to work while the next file is fetched; Sync then mostly just waits.
    ::sync_file_range(file.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    Files_.push_back({file.Fd, std::move(temporary), path});
    file.Fd = -1;
}

namespace {
constexpr std::chrono::milliseconds kBetweenSyncs{20};

// Runs work on a worker thread and waits for it, calling between every 20 ms meanwhile: one
// flush can take far longer than that on a busy disk, and the events must not wait for it.
// The worker touches nothing but the descriptors and folders it is given. What between
// throws is kept in thrown, and between is not called again.
template <class F>
auto WaitAside(F&& work, const std::function<void()>& between, std::exception_ptr& thrown) {
    auto done = std::async(std::launch::async, std::forward<F>(work));
    while (done.wait_for(kBetweenSyncs) != std::future_status::ready) {
        if (!between || thrown) continue;
        try {
            between();
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    return done.get();
}

} // namespace

std::vector<std::string> TFileBatch::Sync(const std::function<void()>& between) {
    std::vector<std::string> errors(Files_.size());
    std::vector<std::string> folders;
    std::exception_ptr thrown;
    std::vector<int> descriptors;
    for (const TFile& file : Files_)
        descriptors.push_back(file.Fd);
    // Each file's flush result: 0, or the errno of the failure.
    const std::vector<int> flushed = WaitAside(
        [descriptors] {
            std::vector<int> results;
            for (int fd : descriptors)
                results.push_back(::fsync(fd) == 0 ? 0 : errno);
            return results;
        },
        between, thrown);
    for (size_t i = 0; i < Files_.size(); ++i) {
        TFile& file = Files_[i];
        const char* what = nullptr;
        int error = flushed[i];
        if (error != 0) {
            what = "cannot flush";
        } else if (::close(std::exchange(file.Fd, -1)) != 0) {
            what = "cannot close";
            error = errno;
        } else if (::rename(file.Temporary.c_str(), file.Path.c_str()) != 0) {
            what = "cannot replace";
            error = errno;
        }
        if (what) {
            errors[i] = FileError(what, file.Path, error).what();
            if (file.Fd >= 0) ::close(file.Fd);
            ::unlink(file.Temporary.c_str());
            continue;
        }
        const std::string folder = FolderOf(file.Path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    Files_.clear();
    // The renames reach the disk only when their folders are flushed.
    if (!folders.empty())
        WaitAside(
            [folders] {
                for (const std::string& folder : folders)
                    SyncFolder(folder);
                return 0;
            },
            between, thrown);
    if (thrown) std::rethrow_exception(thrown);
    return errors;
}

void SyncFolder(const std::string& folder) {
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Fd >= 0) ::fsync(dir.Fd);
}

bool ReadFile(const std::string& path, std::string& content, size_t maxBytes) {
    content.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    TFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw FileError("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(file.Fd, &info) != 0) throw FileError("cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) throw FileError("cannot read", path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("cannot read " + path + ": not a regular file");
    auto tooLarge = [&] {
        return std::runtime_error("cannot read " + path + ": larger than " +
                                  std::to_string(maxBytes) + " bytes, too large to be ours");
    };
    if (static_cast<uintmax_t>(info.st_size) > maxBytes) throw tooLarge();
    content.reserve(static_cast<size_t>(info.st_size));
    // The size is checked again while reading: the file may grow after fstat.
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(file.Fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            content.clear();
            throw FileError("cannot read", path, error);
        }
        if (count == 0) break;
        if (static_cast<size_t>(count) > maxBytes - content.size()) {
            content.clear();
            throw tooLarge();
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

void EnsurePrivateFolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw FileError("cannot create folder", path, ENOTDIR);
        return;
    }
    std::string parent = FolderOf(path);
    if (parent != path && parent != "." && parent != "/" && !FileExists(parent))
        EnsurePrivateFolder(parent);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError("cannot create folder", path, errno);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot refuse to replace: check first (a small race is acceptable).
    if (FileExists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

TFileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool IsTemporaryFileName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandom ||
        !name.starts_with(kTemporaryPrefix))
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

size_t RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryFileName(entry->d_name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    size_t removed = 0;
    for (const std::string& name : stale) {
        struct stat info {};
        // Only regular files: a folder or a link of that name is not ours.
        if (::lstat((prefix + name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink((prefix + name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace qm
