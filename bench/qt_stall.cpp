// The event loop's longest stall during one check of a mailbox whose senders are all unknown
// (every message fetched, stored, challenged and deleted), with a 10 ms timer ticking on the
// Qt event loop that the engine pumps. Run by tools/bench-stall behind the delaying proxy.
// Prints figures; never fails on time.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"

#include "TQuietHost.h"
#include "TSandboxBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

// The quiet host with the event pump of the desktop program, noting when the check's
// phases (progress shown, account state changes) begin so that a stall can be placed.
class TPumpingHost : public TQuietHost {
public:
    explicit TPumpingHost(const QElapsedTimer& clock) : Clock_(clock) {}
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    void ShowAccountState(int, TAccountState state) override {
        Mark(state == TAccountState::Checking   ? "checking"
             : state == TAccountState::Deleting ? "deleting"
                                                : "normal");
    }
    void ShowProgress(bool visible) override {
        Mark(visible ? "progress shown" : "progress hidden");
    }

    struct TMark {
        qint64 AtNs;
        std::string What;
    };
    std::vector<TMark> Marks;

private:
    void Mark(std::string what) { Marks.push_back({Clock_.nsecsElapsed(), std::move(what)}); }
    const QElapsedTimer& Clock_;
};

std::string TempFolder() {
    std::string folder = std::filesystem::temp_directory_path() / "qmbench-stall-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    return folder + "/";
}

int Run(const TBenchArgs& args) {
    QElapsedTimer clock;
    clock.start();
    // The same moment on the monotonic clock that strace and perf print, to place a stall.
    const double monotonicStart =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    TPumpingHost host(clock);
    TSystemClock systemClock;
    const std::string folder = TempFolder();
    TEngine engine(host, systemClock, {folder, folder});
    UseChallengeOptions(engine);
    TAccountItem& account = AddNewAccount(engine.Config);
    account.Name = "Bench";
    UseSandboxAccount(account, args);
    BindProtocol(engine.Config, account);

    // Each tick notes its moment; the gaps between them are the stalls the user would feel.
    std::vector<qint64> ticks;
    ticks.reserve(1 << 20);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });

    TCheckOutcome outcome{TCheckEnd::Failed};
    qint64 startedNs = 0;
    qint64 endedNs = 0;
    QTimer::singleShot(50, [&] {
        startedNs = clock.nsecsElapsed();
        outcome = CheckAccount(engine, account.Id, true);
        endedNs = clock.nsecsElapsed();
        // A few more ticks after the end, so that a stall at the very end shows too.
        QTimer::singleShot(50, [] { QCoreApplication::quit(); });
    });
    timer.start();
    QCoreApplication::exec();

    std::vector<std::pair<double, qint64>> gaps; // (gap in ms, moment it ended)
    for (size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i] >= startedNs && ticks[i - 1] <= endedNs)
            gaps.push_back({(ticks[i] - ticks[i - 1]) / 1e6, ticks[i]});
    std::printf("check: %zu held%s, %.2f s, %zu junked, %d challenge(s) failed, status: %s\n",
                outcome.Held, outcome.Failed() ? " (failed)" : "", (endedNs - startedNs) / 1e9,
                account.JunkList.size(), account.ChallengesFailed, account.Status.c_str());
    if (gaps.empty()) {
        std::printf("no ticks during the check\n");
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::vector<double> sorted;
    for (const auto& gap : gaps)
        sorted.push_back(gap.first);
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    const auto longest = *std::max_element(gaps.begin(), gaps.end());
    std::string phase = "before the check";
    for (const auto& mark : host.Marks)
        if (mark.AtNs <= longest.second - static_cast<qint64>(longest.first * 1e6))
            phase = mark.What;
    std::printf("event loop with a 10 ms timer, %zu ticks during the check (goal: longest gap "
                "under 50 ms)\n",
                gaps.size());
    std::printf("  longest gap     %7.1f ms, began %.2f s into the check (phase: %s)\n",
                longest.first, (longest.second - longest.first * 1e6 - startedNs) / 1e9,
                phase.c_str());
    std::printf("  99th percentile %7.1f ms\n", p99);
    std::printf("  median          %7.1f ms\n", sorted[sorted.size() / 2]);
    std::printf(
        "  gaps over 50 ms %7zu\n",
        static_cast<size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), 50.0)));
    if (std::getenv("QM_BENCH_GAPS")) // the moments of the long gaps, for finding their cause
        for (const auto& gap : gaps)
            if (gap.first > 30)
                std::printf("  gap %.1f ms ending %.3f s into the check (monotonic %.6f)\n",
                            gap.first, (gap.second - startedNs) / 1e9,
                            monotonicStart + gap.second / 1e9);
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const TBenchArgs args =
        ReadBenchArgs(argc, argv, {"--pop3-port", "--smtp-port", "--login"},
                      "quillmarsh-bench-stall --pop3-port N --smtp-port N --login USER [--host H]");
    if (args.empty()) return 2;
    QCoreApplication application(argc, argv);
    try {
        return Run(args);
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-bench-stall: " << error.what() << "\n";
        return 1;
    }
}
