// Checking accounts: one account (connect, list, retrieve and filter what is new, clean up)
// and all enabled accounts in a row, with Stop and the account error report.
#pragma once

#include "checking/uEngine.h"
#include "filtering/uCheckRun.h"

#include <string>

namespace qm {

// Why a check does not start while a preview downloads (the status line and the balloon).
inline constexpr const char* kBusyPreviewing = "Still busy downloading a message for the preview";

// Checks account n. Returns the number of held messages, -1 when the check failed or was
// aborted, 0 when it did not run. A primary check is one the user or a timer started. The
// check keeps hold of the account: it finishes on it whatever happens to the list.
int CheckAccount(TEngine& engine, int n, bool primary);

// Checks every enabled account in account order, then runs the shared block-list feed.
void CheckAll(TEngine& engine);

// Stop: disconnects every open conversation, so that the waiting read fails, and asks every
// running check and deletion to end.
void StopChecking(TEngine& engine);

// Records an account failure in its status line and error flag and, unless quiet, tells
// the user with a balloon (window hidden) or an error box.
void ReportAccountError(TConfiguration& config, int n, const std::string& title,
                        const std::string& text, bool quiet);
// The same for the account a check runs on.
void ReportAccountError(TCheckRun& run, const std::string& title, const std::string& text,
                        bool quiet);

// The current date and time as shown in status lines.
std::string StatusTime(const TEnvironment& environment);

} // namespace qm
