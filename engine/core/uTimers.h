// The timers the engine asks for: a repeating timer that calls back on the main thread, and
// the service that makes them (a Qt one for the desktop, a poll loop for the command line).
#pragma once

#include <functional>
#include <memory>

namespace qm {

// A repeating timer. Ticks arrive on the thread that runs the event loop, never while the
// tick handler of the same timer is still running unless that handler lets events run.
class TTimer {
public:
    virtual ~TTimer() = default;
    // (Re)starts the timer: the first tick comes intervalMs after this call, then one every
    // intervalMs. An interval of 0 or less stops it instead.
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

class TTimerService {
public:
    virtual ~TTimerService() = default;
    // A stopped timer that calls onTick at each tick. The timer may be destroyed inside its
    // own tick handler or another's.
    virtual std::unique_ptr<TTimer> CreateTimer(std::function<void()> onTick) = 0;
};

} // namespace qm
