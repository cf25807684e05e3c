// Check scheduling: timers, the check queue, the start-up delay and the quiet period.
#include "checking/uScheduler.h"

#include "checking/uCheckCycle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>

namespace qm {
namespace {

constexpr int64_t kMsPerDay = 86400000;

int64_t MsOfDay(double days) {
    double fraction = days - std::floor(days);
    return std::llround(fraction * static_cast<double>(kMsPerDay)) % kMsPerDay;
}

// Minutes (or seconds) from the options as a timer period; nothing the user can type may
// overflow it. 0 or less: the timer never fires.
int PeriodMs(int64_t count, int64_t unitMs) {
    if (count <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(count * unitMs, INT_MAX));
}

bool HasNewUnignored(const TConfiguration& config) {
    for (const TAccountItem& account : config.Accounts)
        for (const TMailItem& item : account.Mail)
            if (item.New && !item.Ignored) return true;
    return false;
}

// Timer events are the top level of the program: an error no one handled ends the event
// without a message, as it would in any other event handler.
template <class F> void DropErrors(F&& handler) {
    try {
        handler();
    } catch (const std::exception&) {
    }
}

} // namespace

bool InQuietPeriod(double start, double end, double timeOfDay) {
    const int64_t s = MsOfDay(start), e = MsOfDay(end), t = MsOfDay(timeOfDay);
    if (e >= s) return s <= t && t <= e;
    return t >= s || t <= e;
}

bool AutoCheckAllowed(const TEngine& engine) {
    const TOptions& options = engine.Config.Options;
    if (!engine.AutoCheck) return false;
    if (options.CheckWhileMinimized && engine.Env.Host.WindowVisible()) return false;
    if (options.DontCheckTimes &&
        InQuietPeriod(options.DontCheckStart, options.DontCheckEnd, engine.Env.Clock.Now()))
        return false;
    return true;
}

TScheduler::TScheduler(TEngine& engine, TTimerService& timers) : Engine_(engine), Timers_(timers) {
    GlobalTimer_ = Timers_.CreateTimer([this] { DropErrors([this] { GlobalTick(); }); });
}

TScheduler::~TScheduler() {
    for (TAccountItem& account : Engine_.Config.Accounts)
        account.Timer = nullptr;
}

void TScheduler::Start() {
    if (Engine_.Config.Options.CheckStartup) {
        if (Engine_.Config.Options.FirstWait > 0) {
            StartupTimer_ =
                Timers_.CreateTimer([this] { DropErrors([this] { StartupDelayTick(); }); });
            StartupTimer_->Start(PeriodMs(Engine_.Config.Options.FirstWait, 1000));
        } else if (AutoCheckAllowed(Engine_)) {
            DropErrors([this] { CheckAll(Engine_); });
        }
    }
    SetupTimers();
}

void TScheduler::SetupTimers() {
    for (TAccountItem& account : Engine_.Config.Accounts)
        account.Timer = nullptr;
    AccountTimers_.clear();
    if (Engine_.Config.Options.TimerAccount) {
        GlobalTimer_->Stop();
        for (TAccountItem& account : Engine_.Config.Accounts) {
            // The tick finds its account by the timer, not by a number fixed now: accounts
            // deleted or moved before the next SetupTimers are still told apart.
            auto identity = std::make_shared<const TTimer*>(nullptr);
            auto timer = Timers_.CreateTimer([this, identity] {
                const TTimer* self = *identity;
                DropErrors([this, self] { AccountTimerTick(self); });
            });
            *identity = timer.get();
            account.Timer = timer.get();
            if (account.Enabled) timer->Start(PeriodMs(account.Interval, 60000));
            AccountTimers_.push_back(std::move(timer));
        }
    } else {
        GlobalTimer_->Start(PeriodMs(Engine_.Config.Options.Interval, 60000));
    }
}

void TScheduler::AccountTimerTick(const TTimer* timer) {
    for (const TAccountItem& account : Engine_.Config.Accounts) {
        if (account.Timer == timer) {
            AccountTick(account.Id);
            return;
        }
    }
}

bool TScheduler::ConnectionInUse() const {
    // A preview download uses an account's protocol object between its waits as well.
    return Engine_.Env.Run.Deleting() || Engine_.Env.Run.Running(TActivity::Previewing);
}

void TScheduler::GlobalTick() {
    if (!AutoCheckAllowed(Engine_) || ConnectionInUse()) return;
    CheckAll(Engine_);
}

void TScheduler::AccountTick(TAccountId id) {
    if (!AutoCheckAllowed(Engine_)) return;
    Engine_.CheckQueue.Push(id); // one deleted meanwhile is skipped when its turn comes
    if (Engine_.CheckQueue.Count() > 0 && !Engine_.Env.Run.Checking() && !ConnectionInUse())
        ProcessQueue();
}

void TScheduler::StartupDelayTick() {
    if (StartupTimer_) StartupTimer_->Stop();
    if (AutoCheckAllowed(Engine_)) CheckAll(Engine_);
}

void TScheduler::ProcessQueue() {
    THost& host = Engine_.Env.Host;
    Engine_.SoundChosen = false;
    while (Engine_.CheckQueue.Count() > 0) {
        // An account deleted since it was queued is skipped; one moved is checked where it
        // is now, and shown where it is once its check is over.
        const TAccountId id = Engine_.CheckQueue.Pop();
        const TAccountItem* account = Engine_.Config.Accounts.Find(id);
        if (account && account->Enabled) {
            host.ShowAccountState(Engine_.Config.NumberOf(id), TAccountState::Checking);
            CheckAccount(Engine_, id, !Engine_.SoundChosen);
            if (const int n = Engine_.Config.NumberOf(id); n > 0) {
                host.ShowAccountState(n, TAccountState::Normal);
                if (host.ShownAccount() == n) host.RefreshList(n);
            }
        }
        host.ProcessEvents();
    }
    if (Engine_.Config.Options.Balloon && HasNewUnignored(Engine_.Config)) host.ShowMailInfo(true);
}

bool TScheduler::StartupDelayActive() const {
    return StartupTimer_ && StartupTimer_->Active();
}

} // namespace qm
