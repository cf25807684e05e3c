// Deleting spam and the Delete command on rows of the review list; the server deletions
// themselves are the check cycle's layer's (checking/uServerDeletion.h).
#pragma once

#include "checking/uEngine.h"
#include "checking/uServerDeletion.h"
#include "review/uReviewList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

class TFilterData;

// The account's messages marked as spam, not important, from senders not on the allow list,
// in the order held.
// Throws std::out_of_range for an unknown account.
std::vector<int32_t> SpamToDelete(const TFilterData& filter, TAccountId id);

// Deletes SpamToDelete, asking first when confirm, then checks the account again.
// Refuses (with a notice) while a check or another deletion runs, and does nothing when the
// account was deleted while the question was open. Errors propagate.
void DeleteSpam(TEngine& engine, TAccountId id, bool confirm);

// One selected row of the review list, as the Delete command receives it.
struct TDeleteRow {
    bool Junk = false;  // a junk entry, not a message on the server
    int32_t MsgNum = 0; // server rows: the message number of the last check
    std::string From;   // the row's cells, for the question asked; for junk rows the sender
    std::string To;
    std::string Subject;
    std::string SizeText;
    std::string FileName; // junk rows only: names the junk entry
    // Server rows: the message's identifiers when the row was chosen (both empty: not
    // known). A check may run while the question is open and number the messages anew; the
    // row then goes to the number its message has now, or is passed over when it has left.
    std::string UID;
    std::string MsgID;
};

// A row of the review list as the Delete command receives it (the identifiers left empty).
TDeleteRow DeleteRowOf(const TReviewRow& row);

// What the Delete command did. The user has been told of each case but Deleted (an account
// error as the options say).
enum class TDeleteOutcome {
    NothingSelected, // no row
    Refused,         // a check or another deletion runs
    Declined,        // the user answered No to the confirmation
    Failed,          // a row was not deleted: a warning, Safe Delete's refusal, an account error
    Deleted,         // every row went (or had left already); the account was checked again
};

// The Delete command on the selected rows of the account: guards, confirmation (DeleteConfirm),
// junk rows removed from the junk store, server rows deleted with Safe Delete, errors
// reported as account errors, then a new check of the account and the list refreshed. An
// account deleted while the question was open: NothingSelected, nothing done. Throws
// std::out_of_range for an unknown account.
TDeleteOutcome DeleteRows(TEngine& engine, TAccountId id, const std::vector<TDeleteRow>& rows);

// The Delete command on rows of the account's review list, as the list shows them: each server
// row is named by the identifiers its message has when the command starts, so that a check
// while the question is open cannot turn the deletion to another message. Rows of no account
// (an id no account held has, kNoAccount among them) are passed over: NothingSelected.
TDeleteOutcome DeleteSelectedRows(TEngine& engine, TAccountId id,
                                  const std::vector<TReviewRow>& rows);

} // namespace qm
