// Timers without Qt for the command line's run mode: a loop that sleeps until the next
// timer is due (CLOCK_MONOTONIC, so clock changes do not matter) and runs its tick.
#pragma once

#include "checking/uEngine.h"
#include "core/uTimers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace qm {

class TCliTimers : public TTimerService {
public:
    TCliTimers();
    TCliTimers(const TCliTimers&) = delete;
    TCliTimers& operator=(const TCliTimers&) = delete;

    std::unique_ptr<TTimer> CreateTimer(std::function<void()> onTick) override;

    // Runs every tick that is due now, earliest first. Returns the milliseconds until the
    // next tick is due, or -1 when no timer runs.
    int64_t RunDue();

    // Runs ticks as they fall due until stop() returns true, sleeping in slices of at most
    // sliceMs so that stop is looked at often. afterTicks runs after each round of ticks.
    void Run(const std::function<bool()>& stop, const std::function<void()>& afterTicks = {},
             int sliceMs = 250);

    // Now on the monotonic clock, in milliseconds.
    static int64_t NowMs();

private:
    class TCliTimer;
    struct TEntry {
        bool Active = false;
        int64_t IntervalMs = 0;
        int64_t DueMs = 0;
        std::shared_ptr<std::function<void()>> OnTick; // kept alive while it runs
    };
    // Shared with the timers, so that a timer outliving the service does no harm.
    struct TRegistry {
        std::map<uint64_t, TEntry> Entries; // by timer id; an id is never reused
        uint64_t NextId = 1;
    };
    std::shared_ptr<TRegistry> Registry_;
};

// The run command: automatic checks by the options' timers (and the check at start-up)
// until Ctrl-C or SIGTERM, then the seen-message caches are saved. Prints each account's
// status line whenever it changes. Returns the program's exit code.
int RunHeadless(TEngine& engine, TCliTimers& timers);

} // namespace qm
