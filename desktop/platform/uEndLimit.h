// A last bound on ending: once armed, the process ends after a time unless the owner is
// destroyed first, for an end that something holds in a wait that pumps no events.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm {

class TEndLimit {
public:
    TEndLimit() = default;
    TEndLimit(const TEndLimit&) = delete;
    TEndLimit& operator=(const TEndLimit&) = delete;
    // Disarms: the process goes on.
    ~TEndLimit();

    // After ms milliseconds, says so on standard error and ends the process with status 1.
    // Arming an armed limit does nothing.
    void Arm(int ms);

private:
    std::mutex Mutex_;
    std::condition_variable Disarmed_;
    bool Stop_ = false;
    std::thread Watch_;
};

} // namespace qm
