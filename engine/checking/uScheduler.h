// Automatic checks: the global check timer or one timer per account, the queue of accounts
// whose timers fired, the delayed check at start-up and the rules that allow an automatic
// check at a given moment.
#pragma once

#include "checking/uEngine.h"
#include "core/uTimers.h"

#include <memory>
#include <vector>

namespace qm {

// Whether timeOfDay (a fraction of a day) lies in the quiet period from start to end, bounds
// included; a period whose end is before its start crosses midnight. Compared to the
// millisecond, so that a bound read from the options file matches the clock's same moment.
bool InQuietPeriod(double start, double end, double timeOfDay);

// True when the AutoCheck switch is on, the window is hidden in the tray or
// CheckWhileMinimized is off, and the time (from the engine's clock) is outside the quiet
// period or DontCheckTimes is off.
bool AutoCheckAllowed(const TEngine& engine);

// Owns the check timers of one run. The desktop window and the command line's run mode each
// make one; the engine must outlive it.
class TScheduler {
public:
    TScheduler(TEngine& engine, TTimerService& timers);
    ~TScheduler();
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    // End of start-up: the check at start-up (at once, or FirstWait seconds later) when
    // CheckStartup is on, then SetupTimers().
    void Start();

    // (Re)creates the timers from the options: with TimerAccount one timer per account with
    // the account's Interval (running only for enabled accounts), else the global timer with
    // the Interval option. Call again after the options are saved and after accounts are
    // saved, added, deleted or moved.
    void SetupTimers();

    // Timer events; the timers call these, tests may too.
    void GlobalTick();
    void AccountTick(TAccountId id);
    void StartupDelayTick();

    // Checks the queued accounts one after another, oldest first.
    void ProcessQueue();

    bool StartupDelayActive() const;

private:
    void AccountTimerTick(const TTimer* timer);
    // Any check-starting event while a deletion holds the shared connection would cut it.
    bool ConnectionInUse() const;

    TEngine& Engine_;
    TTimerService& Timers_;
    std::unique_ptr<TTimer> GlobalTimer_;
    std::unique_ptr<TTimer> StartupTimer_;
    std::vector<std::unique_ptr<TTimer>> AccountTimers_;
};

} // namespace qm
