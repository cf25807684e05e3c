// The tray's composition, which runs after every change of an account's state (each account
// of a check pass, each deletion, each viewed mark): its cost over many held messages.
// Prints figures; never fails.
#include "checking/uEngine.h"
#include "notify/uTray.h"

#include "TQuietHost.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace qm;
using TClockType = std::chrono::steady_clock;

int main() {
    std::printf("UpdateTray over the messages held by 4 accounts (goal: far below a 16 ms "
                "frame)\n");
    // Both of the engine's folders point at the same temporary folder. A trailing slash is added
    // because the paths are joined by plain concatenation.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qm-bench-tray";
    std::filesystem::create_directories(folder);
    // Each size gets a fresh host, clock and engine, so no state carries over between sizes. Four
    // accounts give 4000, 40000 and 160000 held messages.
    for (int perAccount : {1000, 10000, 40000}) {
        TQuietHost host;
        TSystemClock clock;
        TEngine engine(host, clock, {folder.string() + "/", folder.string() + "/"});
        for (int a = 0; a < 4; ++a) {
            TAccountItem& account = engine.Config.Accounts.Add();
            account.Name = "Account " + std::to_string(a + 1);
            account.Color = "clNavy";
            for (int i = 0; i < perAccount; ++i) {
                TMailItem& item = account.Mail.Add();
                // The flags use the steps 3, 7 and 11, so their combinations vary across the list.
                // For example, item 21 is viewed and new but not ignored.
                item.Viewed = i % 3 == 0;
                item.New = i % 7 == 0;
                item.Ignored = i % 11 == 0;
                // IgnoredCount is raised for each ignored item, as a check's recount does, so the
                // account's total matches its list.
                if (item.Ignored) ++account.IgnoredCount;
            }
        }
        constexpr int kRounds = 50;
        const auto start = TClockType::now();
        size_t tipLength = 0;
        // The tip lengths are summed, so every composition's result is used. The sum is printed as
        // an average per round.
        for (int round = 0; round < kRounds; ++round)
            tipLength += UpdateTray(engine).Tip.size();
        const double seconds = std::chrono::duration<double>(TClockType::now() - start).count();
        // Milliseconds per composition are the total seconds × 1000 / 50. For example, 0.1 s in
        // all gives 2 ms.
        std::printf("  %6d messages  %8.3f ms per composition  (tray count %d, tip %zu)\n",
                    4 * perAccount, seconds * 1e3 / kRounds, engine.TrayMailCount,
                    tipLength / kRounds);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
