// Checking accounts: one account (connect, list, retrieve and filter what is new, clean up)
// and all enabled accounts in a row, with Stop and the account error report.
#pragma once

#include "checking/uEngine.h"
#include "filtering/uCheckRun.h"

#include <cstddef>
#include <iosfwd>
#include <string>

namespace qm {

class TConfiguration;

// Why a check does not start while a preview downloads (the status line and the balloon).
inline constexpr const char* kBusyPreviewing = "Still busy downloading a message for the preview";

// How a check of one account ended.
enum class TCheckEnd {
    NotRun,  // it did not start (off-line, busy, no protocol, the protocol object already in
             // a conversation); the status says why
    Failed,  // it failed or was stopped; the status says why
    Checked, // the listing and the retrieval went through
};

struct TCheckOutcome {
    TCheckEnd End = TCheckEnd::NotRun;
    size_t Held = 0; // Checked: the number of messages held after the check
    bool Checked() const { return End == TCheckEnd::Checked; }
    bool Failed() const { return End == TCheckEnd::Failed; }
    bool operator==(const TCheckOutcome&) const = default;
};

inline constexpr TCheckOutcome kCheckNotRun{TCheckEnd::NotRun};
inline constexpr TCheckOutcome kCheckFailed{TCheckEnd::Failed};
// A check that went through with held messages held.
constexpr TCheckOutcome CheckedHolding(size_t held) {
    return {TCheckEnd::Checked, held};
}
// "not run", "failed" or "checked, N held", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const TCheckOutcome& outcome);

// Checks the account: preconditions; connect and list; fetch and filter what is new; store the
// junk and send its challenges; delete what the filtering condemned and check again; keep
// what the next check starts from. A primary check is one the user or a timer started. The
// check keeps hold of the account: it finishes on it whatever happens to the list. Throws
// std::out_of_range for an unknown account.
TCheckOutcome CheckAccount(TEngine& engine, TAccountId id, bool primary);

// Checks every enabled account in account order, then runs the shared block-list feed.
void CheckAll(TEngine& engine);

// Stop: disconnects every open conversation, so that the waiting read fails, and asks every
// running check and deletion to end.
void StopChecking(TConfiguration& config);

// Records an account failure in its status line and error flag and, unless quiet, tells
// the user with a balloon (window hidden) or an error box. The account is held by the
// caller; its tab is refreshed while it is in the list.
void ReportAccountError(TConfiguration& config, TAccountItem& account, const std::string& title,
                        const std::string& text, bool quiet);
// The same for the account a check runs on.
void ReportAccountError(TCheckRun& run, const std::string& title, const std::string& text,
                        bool quiet);

// The current date and time as shown in status lines.
std::string StatusTime(const TEnvironment& environment);

} // namespace qm
