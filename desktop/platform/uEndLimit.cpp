// The end limit: a thread that waits for the disarming or the time, whichever comes first.
#include "platform/uEndLimit.h"

#include <chrono>

#include <unistd.h>

namespace qm {

TEndLimit::~TEndLimit() {
    {
        std::lock_guard lock(Mutex_);
        Stop_ = true;
    }
    Disarmed_.notify_all();
    if (Watch_.joinable()) Watch_.join();
}

void TEndLimit::Arm(int ms) {
    if (Watch_.joinable()) return;
    Watch_ = std::thread([this, ms] {
        std::unique_lock lock(Mutex_);
        if (Disarmed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stop_; }))
            return;
        static const char kText[] =
            "quillmarsh: the program did not end in time after the request to quit; it ends "
            "now without saving\n";
        // Only async-signal-safe calls: the other threads hold whatever they hold.
        (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
        ::_exit(1);
    });
}

} // namespace qm
