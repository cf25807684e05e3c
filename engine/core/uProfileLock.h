// The profile's lock: several processes may use one profile (the desktop program, a
// running `run` and a manual `check`), and every operation that reads and writes its mail
// state (junk store and index, kept lists, caches, the server) holds it exclusively.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace qm {

// Another process held the profile for longer than the wait's bound.
class EProfileBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long an operation waits for the profile before it gives up.
inline constexpr std::chrono::milliseconds kProfileWait{60'000};

// An exclusive flock() on a file in the profile's data folder, held per operation. Holds
// nest: an operation inside another (a check's deletions, the check after a deletion) takes
// one more hold on the lock this process has already. The holder's process id is written
// into the file, so that a process kept waiting can say who holds the profile.
class TProfileLock {
public:
    explicit TProfileLock(std::string path) : Path_(std::move(path)) {}
    ~TProfileLock();
    TProfileLock(const TProfileLock&) = delete;
    TProfileLock& operator=(const TProfileLock&) = delete;

    // One hold on the lock; the last hold ending unlocks it.
    class THold {
    public:
        THold() = default;
        explicit THold(TProfileLock& lock) : Lock_(&lock) {}
        THold(THold&& other) noexcept : Lock_(other.Lock_) { other.Lock_ = nullptr; }
        THold& operator=(THold&& other) noexcept;
        ~THold() { Release(); }
        void Release();

    private:
        TProfileLock* Lock_ = nullptr;
    };

    // Takes a hold. When another process has the lock, tries again every slice, running
    // between tries (it may throw, which ends the wait: Stop); after bound it throws
    // EProfileBusy naming the other process. firstHold (when set) runs once the lock is
    // newly taken, before Acquire returns: the holder then reads again what other processes
    // changed. Throws std::runtime_error when the lock file cannot be opened.
    [[nodiscard]] THold Acquire(const std::function<void()>& between,
                                std::chrono::milliseconds bound,
                                const std::function<void()>& firstHold = {});

    bool Held() const { return Depth_ > 0; }
    const std::string& Path() const { return Path_; }
    // The process id the lock file names (0 when it names none).
    long HolderPid() const;

private:
    void Release();
    std::string Path_;
    int Fd_ = -1;
    int Depth_ = 0;
};

} // namespace qm
