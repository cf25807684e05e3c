// The command line's timer loop and its run command.
#include "TCliTimers.h"

#include "TCliHost.h"
#include "checking/uScheduler.h"
#include "config/uSeenCache.h"
#include "uCliCheckReport.h"
#include "uCliExit.h"
#include "uCliOutput.h"
#include "uCliText.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qm {

// A handle holding only a weak_ptr to the shared registry and its entry's id; the timer's state
// lives in the entry so RunDue can scan every timer, and each method does nothing once the
// registry is gone.
class TCliTimers::TCliTimer : public TTimer {
public:
    TCliTimer(std::weak_ptr<TRegistry> registry, uint64_t id)
        : Registry_(std::move(registry)), Id_(id) {}
    ~TCliTimer() override {
        if (auto registry = Registry_.lock()) registry->Entries.erase(Id_);
    }
    void Start(int intervalMs) override {
        TEntry* entry = Entry();
        if (!entry) return;
        // An interval of zero or less leaves the timer inactive; otherwise the first tick is one
        // interval after Start.
        entry->Active = intervalMs > 0;
        entry->IntervalMs = intervalMs;
        entry->DueMs = NowMs() + intervalMs;
    }
    void Stop() override {
        if (TEntry* entry = Entry()) entry->Active = false;
    }
    bool Active() const override {
        // The const_cast is there because Entry is not const; nothing is written through it here.
        const TEntry* entry = const_cast<TCliTimer*>(this)->Entry();
        return entry && entry->Active;
    }

private:
    TEntry* Entry() {
        auto registry = Registry_.lock();
        if (!registry) return nullptr;
        auto found = registry->Entries.find(Id_);
        return found == registry->Entries.end() ? nullptr : &found->second;
    }
    std::weak_ptr<TRegistry> Registry_;
    uint64_t Id_;
};

TCliTimers::TCliTimers() : Registry_(std::make_shared<TRegistry>()) {}

int64_t TCliTimers::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock keeps due times from shifting when the wall clock is set.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::unique_ptr<TTimer> TCliTimers::CreateTimer(std::function<void()> onTick) {
    // Ids only grow, so a destroyed timer's id is never given to a new one.
    const uint64_t id = Registry_->NextId++;
    TEntry& entry = Registry_->Entries[id];
    // The callback is shared so RunDue can keep it alive while a tick destroys its own timer and
    // so erases the entry.
    entry.OnTick = std::make_shared<std::function<void()>>(std::move(onTick));
    return std::make_unique<TCliTimer>(Registry_, id);
}

int64_t TCliTimers::RunDue() {
    const int64_t now = NowMs();
    // Each timer ticks at most once per round; a tick may start, stop, make or destroy
    // timers, so the earliest due one is looked up afresh every time.
    while (true) {
        TEntry* due = nullptr;
        for (auto& [id, entry] : Registry_->Entries)
            if (entry.Active && entry.DueMs <= now && (!due || entry.DueMs < due->DueMs))
                due = &entry;
        if (!due) break;
        // Rescheduled before the tick: with a positive interval the new due time is after now, so
        // the same timer is not due again this round, and a tick that calls Start itself overrides
        // this.
        due->DueMs = now + due->IntervalMs;
        std::shared_ptr<std::function<void()>> onTick = due->OnTick;
        // Only the copied callback is used after the call, since the tick may have erased the
        // entry that due points to.
        if (onTick && *onTick) (*onTick)();
    }
    int64_t next = -1;
    for (const auto& [id, entry] : Registry_->Entries)
        if (entry.Active && (next < 0 || entry.DueMs < next)) next = entry.DueMs;
    // Milliseconds until the next due timer, measured afresh after the ticks: due at 5000 and now
    // 4200 gives 800; an overdue one gives 0 and no active timer gives -1.
    return next < 0 ? -1 : std::max<int64_t>(0, next - NowMs());
}

void TCliTimers::Run(const std::function<bool()>& stop, const std::function<void()>& afterTicks,
                     int sliceMs) {
    while (!stop()) {
        const int64_t wait = RunDue();
        // Runs on every pass, whether or not any timer ticked.
        if (afterTicks) afterTicks();
        if (stop()) break;
        // The sleep is capped at sliceMs, so stop is looked at least that often even when no timer
        // is due soon.
        const int64_t sleepMs = wait < 0 ? sliceMs : std::min<int64_t>(wait, sliceMs);
        timespec pause{static_cast<time_t>(sleepMs / 1000),
                       static_cast<long>(sleepMs % 1000) * 1000000};
        // A signal cuts the sleep short (EINTR); the loop then looks at stop again.
        nanosleep(&pause, nullptr);
    }
}

int RunHeadless(TEngine& engine, TCliTimers& timers) {
    if (engine.Config.AccountCount() == 0) {
        std::cerr << "quillmarsh-cli: no accounts to check\n";
        return cli::kExitConfig;
    }
    const TOptions& options = engine.Config.Options;
    if (cli::Verbosity() != cli::TVerbosity::Quiet) {
        if (options.TimerAccount)
            std::cerr << "Checking each enabled account at its own interval.";
        else if (options.Interval > 0)
            std::cerr << "Checking all enabled accounts every " << options.Interval
                      << " minute(s).";
        else
            std::cerr << "Interval is 0: no automatic checks.";
        // Only a terminal has a Ctrl-C; a service is stopped by its manager.
        if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) std::cerr << " Press Ctrl-C to stop.";
        std::cerr << "\n";
    }

    // The last status printed per account position; an account whose status is still empty is not
    // printed at first.
    std::vector<std::string> printed(static_cast<size_t>(engine.Config.AccountCount()));
    auto printChanges = [&] {
        for (int n = 1; n <= engine.Config.AccountCount(); ++n) {
            // Grows when accounts are added while the loop runs.
            if (static_cast<size_t>(n) > printed.size()) printed.resize(static_cast<size_t>(n));
            const TAccountItem& account = engine.Config.Account(engine.Config.IdAt(n));
            std::string& last = printed[static_cast<size_t>(n - 1)];
            if (account.Status == last) continue;
            last = account.Status;
            std::string status = account.Status;
            // Line breaks are flattened so each status takes one output line.
            std::replace(status.begin(), status.end(), '\r', ' ');
            std::replace(status.begin(), status.end(), '\n', ' ');
            std::cout << cli::VisibleText(account.Name) << ": " << cli::VisibleText(status) << "\n";
            // What the check did and what failed, as check prints it.
            cli::PrintCheckSummary(std::cout, account.LastCheck, account.Status);
            std::cout << std::flush;
        }
    };
    {
        // The block ends the scheduler before SaveViewed runs.
        TScheduler scheduler(engine, timers);
        scheduler.Start();
        printChanges();
        // Loops until Ctrl-C or SIGTERM, printing status changes after every round of ticks.
        timers.Run(&TCliHost::StopRequested, printChanges);
    }
    SaveViewed(engine.Config);
    return 0;
}

} // namespace qm
