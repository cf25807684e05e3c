// The profile's lock: flock() on a private file, tried without blocking in short slices so
// that the window keeps running while another process holds the profile.
#include "core/uProfileLock.h"

#include "core/uFiles.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

constexpr std::chrono::milliseconds kSlice{20};

std::runtime_error LockError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " the profile's lock file " + path + ": " +
                              std::strerror(error));
}

std::string WaitText(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 != 0) return std::to_string(bound.count()) + " ms";
    return std::to_string(bound.count() / 1000) + " s";
}

} // namespace

TProfileLock::~TProfileLock() {
    if (Fd_ >= 0) ::close(Fd_); // closing the file ends any lock on it
}

TProfileLock::THold& TProfileLock::THold::operator=(THold&& other) noexcept {
    if (this != &other) {
        Release();
        Lock_ = other.Lock_;
        other.Lock_ = nullptr;
    }
    return *this;
}

void TProfileLock::THold::Release() {
    if (Lock_) Lock_->Release();
    Lock_ = nullptr;
}

void TProfileLock::Release() {
    if (Depth_ == 0 || --Depth_ > 0) return;
    ::flock(Fd_, LOCK_UN);
}

long TProfileLock::HolderPid() const {
    if (Fd_ < 0) return 0;
    char text[32] = {};
    const ssize_t got = ::pread(Fd_, text, sizeof text - 1, 0);
    if (got <= 0) return 0;
    long pid = 0;
    auto [end, error] = std::from_chars(text, text + got, pid);
    return error == std::errc() && pid > 0 ? pid : 0;
}

TProfileLock::THold TProfileLock::Acquire(const std::function<void()>& between,
                                          std::chrono::milliseconds bound,
                                          const std::function<void()>& firstHold) {
    if (Depth_ > 0) {
        ++Depth_;
        return THold(*this);
    }
    if (Fd_ < 0) {
        // Close-on-exec: a program started by a rule must not keep the profile locked.
        const auto open = [this] {
            return ::open(Path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        };
        Fd_ = open();
        if (Fd_ < 0 && errno == ENOENT) {
            // A profile named for the first time: its folder is made as every write makes it.
            const size_t slash = Path_.find_last_of('/');
            if (slash != std::string::npos && slash > 0)
                EnsurePrivateFolder(Path_.substr(0, slash));
            Fd_ = open();
        }
        if (Fd_ < 0) throw LockError("cannot open", Path_, errno);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) throw LockError("cannot lock", Path_, error);
        if (std::chrono::steady_clock::now() >= deadline) {
            const long pid = HolderPid();
            throw EProfileBusy(
                "Another process" +
                (pid > 0 ? " (process id " + std::to_string(pid) + ")" : std::string()) +
                " is using this profile; gave up waiting for it after " + WaitText(bound) +
                " (lock file " + Path_ + ")");
        }
        if (between) between();
        std::this_thread::sleep_for(kSlice);
    }
    Depth_ = 1;
    THold hold(*this);
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only the message of a process kept waiting reads it: a failure here costs nothing else.
    if (::ftruncate(Fd_, 0) == 0) {
        const ssize_t written = ::pwrite(Fd_, pid.data(), pid.size(), 0);
        (void)written;
    }
    if (firstHold) firstHold();
    return hold;
}

} // namespace qm
