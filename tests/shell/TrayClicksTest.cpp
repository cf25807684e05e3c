// Tray clicks mapped to the mouse-button assignments: Shift, the double-click rules and the
// DoubleClickDelay option.
#include "shell/uTrayClicks.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using E = TTrayEvent;

// KindOf and ActionOf can each give nothing, and an action is recorded only when both give one. A
// fresh TTrayClicks for each case keeps double-click state from carrying over. With the delay a
// left click acts on Click and a release is ignored; without it, the release acts. After a
// DoubleClick, the next Click or left release is swallowed once, but right and middle releases
// still act. Shift picks the Shift assignments, yet a shifted double click takes Left's action.
TEST(TrayClicks, EventsGiveTheAssignedActions) {
    TOptions options;
    options.Left = 1;
    options.Right = 2;
    options.Double = 8;
    options.Middle = 3;
    options.ShiftLeft = 9;
    options.ShiftRight = 11;
    options.ShiftMiddle = 13;
    struct TCase {
        const char* What;
        bool Delay;
        bool Shift;
        std::vector<TTrayEvent> Events;
        std::vector<int> Actions;
    };
    const TCase cases[] = {
        {"delayed: the click event", true, false, {E::Click}, {1}},
        {"delayed: not the release", true, false, {E::LeftUp}, {}},
        {"not delayed: the release", false, false, {E::LeftUp}, {1}},
        {"not delayed: not the click event", false, false, {E::Click}, {}},
        {"right and middle on release", true, false, {E::RightUp, E::MiddleUp}, {2, 3}},
        {"delayed: the click after a double click is swallowed",
         true,
         false,
         {E::LeftUp, E::DoubleClick, E::LeftUp, E::Click, E::Click},
         {8, 1}},
        {"not delayed: the first release acts, the one after the double click not",
         false,
         false,
         {E::LeftUp, E::DoubleClick, E::LeftUp, E::LeftUp},
         {1, 8, 1}},
        {"a right click after a double click still acts",
         true,
         false,
         {E::DoubleClick, E::RightUp, E::Click},
         {8, 2}},
        {"shifted", true, true, {E::Click, E::RightUp, E::MiddleUp}, {9, 11, 13}},
        {"shifted double click takes Left's, and swallows the click after",
         true,
         true,
         {E::DoubleClick, E::Click, E::Click},
         {1, 9}},
    };
    for (const TCase& c : cases) {
        TTrayClicks clicks;
        std::vector<int> actions;
        for (TTrayEvent event : c.Events)
            if (const auto kind = clicks.KindOf(event, c.Delay))
                if (const auto action = clicks.ActionOf(*kind, c.Shift, options))
                    actions.push_back(*action);
        EXPECT_EQ(actions, c.Actions) << c.What;
    }
}

// With the default assignments a double click shows the review page once.
TEST(TrayClicks, DefaultDoubleClickShowsTheWindowOnce) {
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    // Both engine paths point into the temporary folder, and the options keep their defaults.
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
    TTrayClicks clicks;
    TrayEvent(engine, clicks, E::DoubleClick, false);
    // The Click after the DoubleClick is swallowed, so the review page is shown once. A right
    // release then pops up the tray menu.
    TrayEvent(engine, clicks, E::Click, false);
    EXPECT_EQ(host.WindowCalls, (std::vector<std::string>{"SelectReviewPage", "ShowMainWindow"}));
    host.WindowCalls.clear();
    TrayEvent(engine, clicks, E::RightUp, false);
    EXPECT_EQ(host.WindowCalls, std::vector<std::string>{"PopUpTrayMenu"});
}

} // namespace
} // namespace qm
