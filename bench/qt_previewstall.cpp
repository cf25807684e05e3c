// The event loop's longest stall while the Preview command downloads one large message into
// its window and shows it, with a 10 ms timer ticking on the Qt event loop that the download
// pumps. Run by tools/bench-preview-stall behind the delaying proxy. Prints figures; never
// fails on time.
#include "ui/uMain.h"
#include "ui/uPreview.h"
#include "ui/uPreviewCommand.h"

#include "TSandboxBench.h"
#include "TScriptedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

// mkdtemp replaces the XXXXXX with a unique name and creates the folder, or returns null, which
// throws. The returned path ends in a slash because callers append names to it.
std::string TempFolder() {
    std::string folder = std::filesystem::temp_directory_path() / "qmbench-preview-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    return folder + "/";
}

// A gap is the time between two consecutive ticks of the 10 ms timer.
struct TGap {
    double Ms;
    bool Downloading; // the tick before it came while the message was still arriving
};

// Only the gaps of one phase are sorted, so the maximum, median and percentile come straight from
// their positions.
void PrintGaps(const char* phase, const std::vector<TGap>& gaps, bool downloading) {
    std::vector<double> sorted;
    for (const TGap& gap : gaps)
        if (gap.Downloading == downloading) sorted.push_back(gap.Ms);
    if (sorted.empty()) {
        std::printf("  %-10s no ticks\n", phase);
        return;
    }
    std::sort(sorted.begin(), sorted.end());
    // The index is size × 99 / 100, clamped to the last element. With 250 gaps it is 247; with 50
    // it is 49, the last; with one gap it is 0.
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf(
        "  %-10s %6zu ticks, longest gap %7.1f ms, 99th percentile %6.1f ms, median "
        "%5.1f ms, gaps over 50 ms: %zu\n",
        phase, sorted.size(), sorted.back(), p99, sorted[sorted.size() / 2],
        static_cast<size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), 50.0)));
}

int Run(const TBenchArgs& args) {
    const std::string folder = TempFolder();
    std::filesystem::create_directories(folder + "program");
    {
        std::ofstream ini(folder + "Quillmarsh.ini", std::ios::binary);
        // The configuration holds a single account, which IdAt(1) finds below.
        ini << "[Options]\r\nNumAccounts=1\r\nTimeOut=120\r\n[Account1]\r\nName=Bench\r\n";
    }
    test::TScriptedDialogs dialogs; // no box opens; each is listed after the run
    // The data folder is the temporary folder itself; the program folder is its "program"
    // subfolder created above.
    TfrmPopMain window({folder, folder + "program/"}, dialogs);
    TEngine& engine = window.Engine();
    TAccountItem& account = engine.Config.Account(engine.Config.IdAt(1));
    UseSandboxAccount(account, args);
    TReviewRow row;
    // Only the key of the row to preview is set.
    row.Key = 1;

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<qint64, bool>> ticks; // moment, and whether the download ran
    // Reserving the space up front keeps a reallocation of the vector from adding its own pause to
    // a tick.
    ticks.reserve(1 << 20);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Each tick notes its moment and whether the Previewing activity is still running. This is
        // how gaps are split into download and display.
        ticks.push_back({clock.nsecsElapsed(), engine.Env.Run.Running(TActivity::Previewing)});
    });

    qint64 startedNs = 0, downloadedNs = 0, endedNs = 0;
    size_t bodyBytes = 0;
    std::string boxes;
    // The preview starts 50 ms after the loop begins, so ticks are already flowing. It runs inside
    // the loop and pumps it while it downloads. Quitting 50 ms after it returns lets a stall at
    // the very end still show.
    QTimer::singleShot(50, [&] {
        startedNs = clock.nsecsElapsed();
        PreviewServerMessage(window, account.Id, row);
        endedNs = clock.nsecsElapsed();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* preview = qobject_cast<TfrmPreview*>(widget); preview && preview->isVisible())
                bodyBytes = preview->BodyText().size();
        for (const auto& box : dialogs.Boxes)
            boxes += box.Kind + ": " + box.Text + "\n";
        QTimer::singleShot(50, [] { QCoreApplication::quit(); });
    });
    timer.start();
    QCoreApplication::exec();

    std::vector<TGap> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) {
        // Only tick pairs that overlap the preview's interval count.
        if (ticks[i].first < startedNs || ticks[i - 1].first > endedNs) continue;
        // A gap belongs to the phase of the tick that opened it.
        gaps.push_back({(ticks[i].first - ticks[i - 1].first) / 1e6, ticks[i - 1].second});
        // The first tick after Previewing went from running to not running marks the moment the
        // message had arrived.
        if (ticks[i - 1].second && !ticks[i].second && downloadedNs == 0)
            downloadedNs = ticks[i].first;
    }
    std::printf("preview: %.2f s in all, the message in after about %.2f s, body text %zu "
                "bytes\n",
                (endedNs - startedNs) / 1e9, downloadedNs ? (downloadedNs - startedNs) / 1e9 : 0.0,
                bodyBytes);
    if (!boxes.empty()) std::printf("boxes:\n%s", boxes.c_str());
    std::printf("event loop with a 10 ms timer (goal: longest gap under 50 ms)\n");
    PrintGaps("download", gaps, true);
    PrintGaps("display", gaps, false);
    // Where the long gaps lie, for finding their cause.
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double ms = (ticks[i].first - ticks[i - 1].first) / 1e6;
        // Every gap over 30 ms inside the interval is listed with its start time relative to the
        // preview's start.
        if (ms > 30 && ticks[i].first >= startedNs && ticks[i - 1].first <= endedNs)
            std::printf("  gap %.1f ms from %.3f s (%s to %s)\n", ms,
                        (ticks[i - 1].first - startedNs) / 1e9,
                        ticks[i - 1].second ? "downloading" : "not downloading",
                        ticks[i].second ? "downloading" : "not downloading");
    }
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const TBenchArgs args =
        ReadBenchArgs(argc, argv, {"--pop3-port", "--login"},
                      "quillmarsh-bench-previewstall --pop3-port N --login USER [--host H]");
    // Missing or bad arguments end the program with code 2 before any window is made.
    if (args.empty()) return 2;
    QApplication application(argc, argv);
    try {
        return Run(args);
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-bench-previewstall: " << error.what() << "\n";
        return 1;
    }
}
