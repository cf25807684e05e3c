// Which commands of the review page are enabled, from the selection, the account shown and
// whether a check or a deletion runs; and the Check command on an account whose tab shows it.
#pragma once

#include "checking/uEngine.h"

namespace qm {

class TConfiguration;

struct TReviewSituation {
    int SelectedRows = 0;
    int SpamHeld = 0;        // messages marked as spam in the account shown
    bool Running = false;    // a check or a deletion runs
    bool Previewing = false; // a preview downloads a message
};

struct TReviewEnabling {
    bool Preview = false;
    // The commands on the selected rows.
    bool Delete = false;
    bool AddRules = false;
    bool AddToAllowList = false;
    bool AddToBlockList = false;
    bool MarkSpam = false;
    bool UnmarkSpam = false;
    // The commands on the account's spam, and the toolbar's drop-down that holds them.
    bool DeleteSpam = false;
    bool SelectSpam = false;
    bool SpamMenu = false;
    // The progress display's Stop.
    bool Stop = false;
    // Check and Check All: not while a preview holds a connection.
    bool Check = true;
};

TReviewEnabling ReviewEnabling(const TReviewSituation& situation);

// Checks the account (enabled or not) while its tab shows the check. Afterwards, on every path
// and wherever the account has moved meanwhile, its list is refreshed when its tab is the one
// shown, else its tab shows its state again; nothing when the account left. Errors of the
// check propagate; std::out_of_range for an unknown account.
void CheckAccountInItsTab(TEngine& engine, TAccountId id);

// The Check command: CheckAccountInItsTab of the account of the review list. A full check
// when full, and every later automatic check too until Check is given again without it.
void CheckShownAccount(TEngine& engine, bool full);

// Whether any account's connection is open: Escape hides the window only when there was none
// to close.
bool AnyConnected(TConfiguration& config);

} // namespace qm
