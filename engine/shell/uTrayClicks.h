// Clicks on the tray icon as actions: which event of the tray icon counts as which click,
// the mouse-button assignments (with Shift), and the left click that trails a double click.
#pragma once

#include "checking/uEngine.h"

#include <optional>

namespace qm {

// The kinds of click TrayClick takes; the values are those of the assignments' order.
enum class TTrayClickKind { Left = 0, Right = 1, Double = 2, Middle = 3 };

// What the tray icon reports: a single left click (sent after the double-click wait), a
// double click, and the release of a mouse button.
enum class TTrayEvent { Click, DoubleClick, LeftUp, RightUp, MiddleUp };

// Kept by the tray for the life of the program.
class TTrayClicks {
public:
    // The click an event of the tray icon gives, if any. With the DoubleClickDelay option
    // the left click comes from the delayed click event, else from the button's release.
    // A double click is remembered, so that the left click after it is swallowed.
    std::optional<TTrayClickKind> KindOf(TTrayEvent event, bool doubleClickDelay);

    // The action assigned to the click (with Shift: the Shift assignments; a double click
    // has none and takes Left's), or nothing for the left click that trails a double click.
    std::optional<int> ActionOf(TTrayClickKind kind, bool shift, const TOptions& options);

    bool DoubleClickSeen() const { return DoubleClickSeen_; }

private:
    bool DoubleClickSeen_ = false;
};

// An event of the tray icon, performed: KindOf, then TrayClick.
void TrayEvent(TEngine& engine, TTrayClicks& clicks, TTrayEvent event, bool shift);
// Performs the action assigned to the click.
void TrayClick(TEngine& engine, TTrayClicks& clicks, TTrayClickKind kind, bool shift);

} // namespace qm
