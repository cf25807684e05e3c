// The safe first try: check --dry-run, the question before an account's first check, and
// the allow list filled from the mail already on the server.
#pragma once

#include "checking/uDryRun.h"

#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

// check --dry-run [N] [--json]: 0 when every account was read, 75 when one could not be.
int CommandCheckDryRun(TEngine& engine, const std::vector<std::string>& args);

// "12 of 40 message(s) would leave the server (10 junked and challenged, 2 deleted as
// blocked)".
std::string LeavingSummary(const TDryRunResult& result);

// Before a check: each account about to be checked for the first time (account only, else
// every enabled one) whose check would move mail off the server is put to the user, when
// standard input and standard error are terminals and yes was not given. An account the
// user declines (or whose server cannot be read beforehand) is held back until Release or
// the end of the gate: disabled in memory, its status saying why, its error flag set.
class TFirstCheckGate {
public:
    TFirstCheckGate(TEngine& engine, std::optional<int> account, bool yes);
    ~TFirstCheckGate();
    TFirstCheckGate(const TFirstCheckGate&) = delete;
    TFirstCheckGate& operator=(const TFirstCheckGate&) = delete;

    bool Declined(int n) const;
    // Enables the held-back accounts again (their status and error flag stay).
    void Release();

private:
    TEngine& Engine_;
    std::vector<int> Declined_;
    std::vector<TAccountId> Disabled_; // by identity: the check in between may run events
};

// account add --trust-existing: the senders of the messages on account n's server go on the
// allow list, which is saved. Returns the exit status.
int TrustExistingSenders(TEngine& engine, int n);

} // namespace qm::cli
