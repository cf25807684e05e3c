// A clean-up that runs when its scope ends, on every path out of it (return or exception).
#pragma once

#include <utility>

namespace qm {

// Runs the action once, when it goes out of scope. The action must not throw: it may run
// while an exception unwinds.
template <class TAction> class [[nodiscard]] TScopeExit {
public:
    explicit TScopeExit(TAction action) : Action_(std::move(action)) {}
    ~TScopeExit() { Action_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    TAction Action_;
};

} // namespace qm
