// Automatic checks: when they are allowed, which timers run, the queue of accounts whose
// timers fired, and the delayed check at start-up. Timers are fired by hand.
#include "checking/uScheduler.h"

#include "config/uAccountStore.h"
#include "core/uDateTime.h"

#include "support/TFakeAccountTest.h"
#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <optional>

#include <climits>

namespace qm {
namespace {

using test::TFakeProtocol;

// Timers that only record what they were told; a test fires them.
class TFakeTimers : public TTimerService {
public:
    // Shared between a fake timer and TFakeTimers, so a test can read and fire a timer the
    // scheduler owns. It also shows, after the timer is destroyed, that it died.
    struct TState {
        bool Active = false;
        int IntervalMs = 0;
        bool Alive = true;
        std::function<void()> OnTick;
    };
    class TFakeTimer : public TTimer {
    public:
        explicit TFakeTimer(std::shared_ptr<TState> state) : State(std::move(state)) {}
        // Alive() counts the timers whose destructor has not yet run, which is how the tests see
        // replaced timers freed.
        ~TFakeTimer() override { State->Alive = false; }
        void Start(int intervalMs) override {
            // A zero or negative interval leaves the timer inactive but still records the
            // interval.
            State->Active = intervalMs > 0;
            State->IntervalMs = intervalMs;
        }
        void Stop() override { State->Active = false; }
        bool Active() const override { return State->Active; }
        std::shared_ptr<TState> State;
    };

    // The scheduler owns the returned timer, while Made keeps its state beyond the timer's
    // lifetime.
    std::unique_ptr<TTimer> CreateTimer(std::function<void()> onTick) override {
        auto state = std::make_shared<TState>();
        state->OnTick = std::move(onTick);
        Made.push_back(state);
        return std::make_unique<TFakeTimer>(state);
    }
    // Reaches the recorded state behind a timer the scheduler holds. The reference dynamic_cast
    // throws std::bad_cast for any other timer type.
    static TState& Of(TTimer* timer) { return *dynamic_cast<TFakeTimer&>(*timer).State; }
    int Alive() const {
        int alive = 0;
        for (const auto& state : Made)
            alive += state->Alive ? 1 : 0;
        return alive;
    }
    std::vector<std::shared_ptr<TState>> Made; // in order of creation; [0] is the global timer
};

// Converts "HH:MM" into the day fraction that ParseTimeOfDay gives. A parse failure fails the test
// and yields 0.
double At(const std::string& time) {
    double fraction = 0;
    EXPECT_TRUE(ParseTimeOfDay(time, fraction)) << time;
    return fraction;
}

// Three accounts, A1 to A3, with intervals 5, 0 and 7. Ticks are fired by hand.
class Scheduler : public test::TFakeAccountTest {
protected:
    TFakeTimers timers;
    // Declared after timers, so the fake timer service exists when the scheduler is built. The
    // scheduler creates the global timer at construction, which is why Global() works before
    // SetupTimers.
    TScheduler scheduler{engine, timers};

    void SetUp() override {
        engine.Filter.Lists.AllowList = {"*@example.com"};
        for (int interval : {5, 0, 7}) {
            // Names come from the count, so the loop yields A1, A2 and A3, and n is the number
            // passed to IdAt.
            int n = AddAccount("A" + std::to_string(engine.Config.AccountCount() + 1));
            engine.Config.Account(engine.Config.IdAt(n)).Interval = interval;
        }
    }
    TFakeTimers::TState& Global() { return *timers.Made.at(0); }
    TFakeTimers::TState& TimerOf(int n) {
        return TFakeTimers::Of(engine.Config.Account(engine.Config.IdAt(n)).Timer);
    }
    // The accounts whose checks started, in order.
    std::vector<int> Checked() const {
        std::vector<int> checked;
        // Only entries whose recorded state is Checking count as started checks.
        for (const auto& [n, state] : host.AccountStates)
            if (state == TAccountState::Checking) checked.push_back(n);
        return checked;
    }
};

// The quiet period blocks checks at both bounds and may wrap past midnight. From 20:00 to 08:00,
// 23:00 and 07:59 are blocked while 08:01 is allowed. With start equal to end, only that one
// minute is blocked.
TEST_F(Scheduler, QuietPeriodIncludesItsBoundsAndMayCrossMidnight) {
    struct TCase {
        const char *start, *end, *now;
        bool allowed;
    };
    const TCase cases[] = {
        {"20:00", "08:00", "23:00", false}, {"20:00", "08:00", "07:59", false},
        {"20:00", "08:00", "08:01", true},  {"20:00", "08:00", "19:59", true},
        {"20:00", "08:00", "20:00", false}, {"20:00", "08:00", "08:00", false},
        {"01:00", "05:00", "03:00", false}, {"01:00", "05:00", "06:00", true},
        {"01:00", "05:00", "00:30", true},  {"12:00", "12:00", "12:00", false},
        {"12:00", "12:00", "12:01", true},  {"12:00", "12:00", "11:59", true},
    };
    engine.Config.Options.DontCheckTimes = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.end + " at " + c.now);
        engine.Config.Options.DontCheckStart = At(c.start);
        engine.Config.Options.DontCheckEnd = At(c.end);
        // A real date in front of the time, as the clock gives it.
        clock.Value = 46021 + At(c.now);
        EXPECT_EQ(AutoCheckAllowed(engine), c.allowed);
    }
    // With the quiet period switched off, the last case's time is allowed.
    engine.Config.Options.DontCheckTimes = false;
    EXPECT_TRUE(AutoCheckAllowed(engine));
}

// AutoCheck off blocks every check. With CheckWhileMinimized on, checks run only while the window
// is not shown.
TEST_F(Scheduler, SwitchAndWindowStateGateAutomaticChecks) {
    struct TCase {
        bool autoCheck, whileMinimized, windowShown, allowed;
    };
    const TCase cases[] = {
        {true, false, true, true},
        {false, false, false, false},
        {true, true, true, false},
        {true, true, false, true},
    };
    for (const TCase& c : cases) {
        engine.AutoCheck = c.autoCheck;
        engine.Config.Options.CheckWhileMinimized = c.whileMinimized;
        host.Visible = c.windowShown;
        EXPECT_EQ(AutoCheckAllowed(engine), c.allowed)
            << c.autoCheck << c.whileMinimized << c.windowShown;
    }
    // A disallowed tick checks nothing and queues nothing.
    engine.AutoCheck = false;
    // Both kinds of tick fire while AutoCheck is off. Neither starts a check or adds to the queue.
    Global().OnTick();
    scheduler.AccountTick(engine.Config.IdAt(1));
    EXPECT_TRUE(Checked().empty());
    EXPECT_EQ(engine.CheckQueue.Count(), 0u);
}

// Intervals are in minutes: 3 gives 180000 ms and account 1's 5 gives 300000 ms. In per-account
// mode each account gets a timer object, even a disabled one or one with interval 0, so four
// timers live: global plus three.
TEST_F(Scheduler, GlobalTimerOrOneTimerPerAccount) {
    engine.Config.Options.Interval = 3;
    scheduler.SetupTimers();
    EXPECT_TRUE(Global().Active);
    EXPECT_EQ(Global().IntervalMs, 180000);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Timer, nullptr);

    engine.Config.Options.TimerAccount = true;
    engine.Config.Account(engine.Config.IdAt(3)).Enabled = false;
    scheduler.SetupTimers();
    EXPECT_FALSE(Global().Active);
    EXPECT_TRUE(TimerOf(1).Active);
    EXPECT_EQ(TimerOf(1).IntervalMs, 300000);
    EXPECT_FALSE(TimerOf(2).Active); // Interval 0: never
    EXPECT_FALSE(TimerOf(3).Active); // disabled
    EXPECT_EQ(timers.Alive(), 4);

    // Setting up again replaces the account timers; switching back frees them.
    scheduler.SetupTimers();
    EXPECT_EQ(timers.Alive(), 4);
    engine.Config.Options.TimerAccount = false;
    scheduler.SetupTimers();
    EXPECT_EQ(timers.Alive(), 1);
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(1)).Timer, nullptr);
    EXPECT_TRUE(Global().Active);

    // An interval no one could wait for still gives a valid period, and 0 none at all.
    engine.Config.Options.Interval = 1000000;
    scheduler.SetupTimers();
    EXPECT_EQ(Global().IntervalMs, INT_MAX);
    engine.Config.Options.Interval = 0;
    scheduler.SetupTimers();
    EXPECT_FALSE(Global().Active);
}

// The disabled A2 is skipped. The Deleting scope lasts to the end of the test, so the second tick
// adds no checks.
TEST_F(Scheduler, GlobalTickChecksAllEnabledAccounts) {
    engine.Config.Account(engine.Config.IdAt(2)).Enabled = false;
    scheduler.SetupTimers();
    Global().OnTick();
    EXPECT_EQ(Checked(), (std::vector<int>{1, 3}));

    // Not while a deletion holds the shared connection.
    const auto deleting = engine.Env.Run.Enter(TActivity::Deleting);
    Global().OnTick();
    EXPECT_EQ(Checked().size(), 2u);
}

// A preview download uses the account's protocol object between its waits: timed checks
// wait until it has ended.
TEST_F(Scheduler, TimedChecksWaitWhileAPreviewDownloads) {
    engine.Config.Options.TimerAccount = true;
    scheduler.SetupTimers();
    std::optional<TRunState::TScope> previewing(engine.Env.Run.Enter(TActivity::Previewing));
    Global().OnTick();
    TimerOf(1).OnTick();
    EXPECT_TRUE(Checked().empty());

    previewing.reset();
    // Account 1's tick during the preview was held back and now runs ahead of account 3's.
    TimerOf(3).OnTick();
    EXPECT_EQ(Checked(), (std::vector<int>{1, 3}));
}

// A2 gets interval 1 so its timer is active. Ticks during a running check are queued in order,
// without duplicates, and run before the account whose tick finds the engine free.
TEST_F(Scheduler, QueuedAccountsWaitForTheRunningCheckAndKeepTheirOrder) {
    engine.Config.Options.TimerAccount = true;
    engine.Config.Account(engine.Config.IdAt(2)).Interval = 1;
    scheduler.SetupTimers();

    std::optional<TRunState::TScope> checking(engine.Env.Run.Enter(TActivity::Checking));
    TimerOf(3).OnTick();
    TimerOf(1).OnTick();
    TimerOf(3).OnTick(); // already waiting: not queued twice
    EXPECT_TRUE(Checked().empty());
    EXPECT_EQ(engine.CheckQueue.Count(), 2u);

    checking.reset();
    TimerOf(2).OnTick();
    EXPECT_EQ(Checked(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(engine.CheckQueue.Count(), 0u);

    // A moved account keeps its timer; a queued account that was disabled is skipped.
    host.AccountStates.clear();
    // A1's timer travels with the account.
    engine.Config.Accounts.Move(0, 2); // A1 is now account 3
    // The account now at position 1, formerly A2, is disabled after its timer fires into the
    // queue, and ProcessQueue passes over it.
    engine.Config.Account(engine.Config.IdAt(1)).Enabled = false;
    checking.emplace(engine.Env.Run.Enter(TActivity::Checking));
    TFakeTimers::Of(engine.Config.Account(engine.Config.IdAt(3)).Timer).OnTick(); // A1's timer
    TFakeTimers::Of(engine.Config.Account(engine.Config.IdAt(1)).Timer).OnTick();
    checking.reset();
    scheduler.ProcessQueue();
    EXPECT_EQ(Checked(), (std::vector<int>{3}));
}

// Runs a queued account directly through ProcessQueue. With balloons on, the host is told once
// that new mail arrived.
TEST_F(Scheduler, QueuePassAnnouncesNewMail) {
    fake.Mailbox.push_back({"u1", TFakeProtocol::MakeMessage("bob@example.com", "hi", "u1")});
    engine.Config.Options.Balloon = true;
    engine.CheckQueue.Push(engine.Config.IdAt(1));
    scheduler.ProcessQueue();
    EXPECT_EQ(host.MailInfos, (std::vector<bool>{true}));
}

// The start-up delay is the last timer made, at FirstWait seconds times 1000. When it fires, all
// three accounts are checked, A2 with interval 0 included.
TEST_F(Scheduler, CheckAtStartUpWaitsFirstWaitSeconds) {
    engine.Config.Options.CheckStartup = true;
    engine.Config.Options.FirstWait = 30;
    scheduler.Start();
    EXPECT_TRUE(Global().Active); // the check timers are set up too
    ASSERT_TRUE(scheduler.StartupDelayActive());
    EXPECT_EQ(timers.Made.back()->IntervalMs, 30000);
    EXPECT_TRUE(Checked().empty());

    timers.Made.back()->OnTick();
    EXPECT_FALSE(scheduler.StartupDelayActive());
    EXPECT_EQ(Checked(), (std::vector<int>{1, 2, 3}));
}

// A fresh scheduler on the same fake timers for each case. With no delay set, the start-up check
// runs at once, or not at all when either switch is off.
TEST_F(Scheduler, CheckAtStartUpWithoutDelayOrSwitchedOff) {
    struct TCase {
        bool checkStartup, autoCheck;
        size_t checks;
    };
    const TCase cases[] = {{true, true, 3}, {true, false, 0}, {false, true, 0}};
    for (const TCase& c : cases) {
        host.AccountStates.clear();
        engine.Config.Options.CheckStartup = c.checkStartup;
        engine.AutoCheck = c.autoCheck;
        TScheduler started(engine, timers);
        started.Start();
        EXPECT_EQ(Checked().size(), c.checks) << c.checkStartup << c.autoCheck;
        EXPECT_FALSE(started.StartupDelayActive());
    }
}

} // namespace
} // namespace qm
