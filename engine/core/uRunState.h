// What the engine is doing: idle, checking, deleting or previewing. Operations nest (a
// check deletes, then re-checks), so the state is a stack of runs, each ended by its own
// scope; Stop asks every running one to end. Each start and end is told to the host.
#pragma once

#include "core/uHost.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace qm {

enum class TActivity { Idle, Checking, Deleting, Previewing };

// A change the user asked for that cannot be made while a check or a deletion runs. The
// message says why, for the window or the terminal to show.
class EBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRunState {
public:
    // Tells host of every run that starts or ends.
    explicit TRunState(THost& host) : Host_(host) {}
    TRunState(const TRunState&) = delete;
    TRunState& operator=(const TRunState&) = delete;

    // Ends its run when it goes out of scope, whatever the path.
    class TScope {
    public:
        explicit TScope(TRunState& state) : State_(&state) {}
        TScope(TScope&& other) noexcept : State_(other.State_) { other.State_ = nullptr; }
        TScope& operator=(TScope&&) = delete;
        ~TScope() {
            if (!State_) return;
            State_->Runs_.pop_back();
            State_->Host_.RunStateChanged(*State_);
        }

    private:
        TRunState* State_;
    };

    // Starts a run of the given activity inside whatever runs already. Its stop request
    // starts cleared: a run that an earlier Stop did not reach begins afresh.
    [[nodiscard]] TScope Enter(TActivity activity) {
        Runs_.push_back({activity, false});
        TScope scope(*this);
        Host_.RunStateChanged(*this);
        return scope;
    }

    // The innermost run's activity, Idle when nothing runs.
    TActivity Activity() const { return Runs_.empty() ? TActivity::Idle : Runs_.back().Activity; }
    bool Idle() const { return Runs_.empty(); }
    // Whether a run of that activity is under way at any depth.
    bool Running(TActivity activity) const {
        for (const TRun& run : Runs_)
            if (run.Activity == activity) return true;
        return false;
    }
    bool Checking() const { return Running(TActivity::Checking); }
    bool Deleting() const { return Running(TActivity::Deleting); }

    // Stop: every run under way ends at its next step.
    void RequestStop() {
        for (TRun& run : Runs_)
            run.StopRequested = true;
    }
    // Whether the innermost run was asked to stop.
    bool StopRequested() const { return !Runs_.empty() && Runs_.back().StopRequested; }

    // Throws EBusy naming what the user tried when a check or a deletion runs: accounts,
    // lists, rules and options are not changed under a running check, which reads them
    // between its waits.
    void RefuseWhileRunning(const std::string& what) const {
        if (Checking())
            throw EBusy("Cannot " + what +
                        " while an account is being checked. Try again when the check has ended.");
        if (Deleting())
            throw EBusy(
                "Cannot " + what +
                " while messages are being deleted. Try again when the deletion has ended.");
    }

private:
    struct TRun {
        TActivity Activity;
        bool StopRequested;
    };
    THost& Host_;
    std::vector<TRun> Runs_;
};

} // namespace qm
