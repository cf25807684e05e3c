// Tray clicks mapped to the actions the user assigned to the mouse buttons.
#include "shell/uTrayClicks.h"

#include "shell/uActions.h"

namespace qm {

std::optional<TTrayClickKind> TTrayClicks::KindOf(TTrayEvent event, bool doubleClickDelay) {
    // Exactly one of Click and LeftUp yields the left click, chosen by doubleClickDelay, so a
    // single click is never counted twice; the flag set on a double click is what ActionOf checks.
    switch (event) {
    case TTrayEvent::DoubleClick:
        DoubleClickSeen_ = true;
        return TTrayClickKind::Double;
    case TTrayEvent::Click:
        if (doubleClickDelay) return TTrayClickKind::Left;
        return std::nullopt;
    case TTrayEvent::LeftUp:
        if (!doubleClickDelay) return TTrayClickKind::Left;
        return std::nullopt;
    case TTrayEvent::RightUp:
        return TTrayClickKind::Right;
    case TTrayEvent::MiddleUp:
        return TTrayClickKind::Middle;
    }
    return std::nullopt;
}

std::optional<int> TTrayClicks::ActionOf(TTrayClickKind kind, bool shift, const TOptions& options) {
    // Only the first Left after a double click is dropped, and clearing the flag there lets the
    // next Left through; Right, Middle and Double neither check nor clear it.
    if (kind == TTrayClickKind::Left && DoubleClickSeen_) {
        DoubleClickSeen_ = false;
        return std::nullopt;
    }
    switch (kind) {
    case TTrayClickKind::Left:
        return shift ? options.ShiftLeft : options.Left;
    case TTrayClickKind::Right:
        return shift ? options.ShiftRight : options.Right;
    case TTrayClickKind::Double:
        // Shift with a double click uses the plain Left assignment, not a Shift one.
        return shift ? options.Left : options.Double;
    case TTrayClickKind::Middle:
        return shift ? options.ShiftMiddle : options.Middle;
    }
    return std::nullopt;
}

void TrayEvent(TEngine& engine, TTrayClicks& clicks, TTrayEvent event, bool shift) {
    if (const auto kind = clicks.KindOf(event, engine.Config.Options.DoubleClickDelay))
        TrayClick(engine, clicks, *kind, shift);
}

void TrayClick(TEngine& engine, TTrayClicks& clicks, TTrayClickKind kind, bool shift) {
    // Nothing is performed when ActionOf returns nothing, as for the swallowed left click after a
    // double click.
    if (const auto code = clicks.ActionOf(kind, shift, engine.Config.Options))
        PerformAction(engine, *code);
}

} // namespace qm
