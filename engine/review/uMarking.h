// Marks the user sets by hand on the messages of the review list: spam, and viewed for an
// account's held messages.
#pragma once

#include "checking/uEngine.h"
#include "review/uReviewList.h"

#include <cstddef>
#include <vector>

namespace qm {

class TFilterData;

class TConfiguration;

// Every held message of the account becomes viewed, and its viewed list holds exactly their
// identifiers: those of messages that left the server are forgotten. An account without
// messages keeps its viewed list; an unknown account is passed over.
void MarkAccountViewed(TConfiguration& config, TAccountId id);
// The same for the account of the review list, when a tab is shown.
void MarkShownAccountViewed(TEngine& engine);

// "Mark as Viewed": every account's messages; the information window closes, and the list
// shown is refreshed unless the window is in the tray.
void MarkAllViewed(TEngine& engine);

// A row of the selection whose status icon changed.
struct TRowIcon {
    size_t Index; // in the selection given
    int StatusIcon;
};

// "Mark as Spam" (spam) and "Unmark as Spam" on the selected rows of the account's list, in
// list order: nothing when the first of them is a junk row; junk rows are passed over.
// Returns the new status icons of the rows marked.
std::vector<TRowIcon> MarkSpam(TAccountItem& account, const std::vector<TReviewRow>& selected,
                               bool spam);

// "Select Spam Messages": the positions of the server rows whose message is marked as spam.
std::vector<size_t> SpamRows(TAccountItem& account, const std::vector<TReviewRow>& rows);

// The senders of the selected rows: the message's sender address for a server row, the
// junk entry's sender for a junk row.
std::vector<std::string> SendersOfRows(const std::vector<TReviewRow>& selected);

// "Add sender to Allow List" (block false) and "Add sender to Block List" on the selected
// rows of the account. When the senders were added and BlackListSpam is on, the rows are then
// unmarked (allow) or marked (block) as spam; returns the icons that changed.
std::vector<TRowIcon> AddSendersOfRows(TFilterData& filter, TAccountId id,
                                       const std::vector<TReviewRow>& selected, bool block);

} // namespace qm
