// Adding and editing an account: the one operation that the account page and the command
// line call, with the checks, the junk index's move and the rollback when the save fails.
#pragma once

#include "core/uObjects.h"

#include <exception>
#include <string>

namespace qm {

class TConfiguration;

// A copy of the settings of account that an edit may change (CopyAccountSettings), without
// its run-time state: where a front end starts an edit of a stored account.
TAccountItem EditableSettings(const TAccountItem& account);

// Why an account edit was not saved.
enum class TAccountEditProblem {
    None,     // saved
    Busy,     // a check or a deletion runs
    Name,     // the new name is refused (AccountNameRefusal)
    Password, // a password is too long to store (PasswordProblem)
    Save,     // the junk index could not be moved or the options file not written
};

struct TAccountEditOutcome {
    TAccountEditProblem Problem = TAccountEditProblem::None;
    std::string Message; // what went wrong, for the user; empty when saved
    // Busy and Save: the exception itself, for a front end that tells failures apart.
    std::exception_ptr Error;
    TAccountId Account = kNoAccount; // saved: the account (the new account when added)

    bool Saved() const { return Problem == TAccountEditProblem::None; }
};

// Gives the account the EditableSettings of edited and saves it; kNoAccount appends a new
// account with them. Throws std::out_of_range for an unknown account. Refused, with nothing
// changed, while a check or a deletion runs, when the name is new (or the account is) and
// AccountNameRefusal gives a reason, and when a password is too long. A new name moves the junk
// index file to it. When the junk index cannot be moved or the options file cannot be written, the
// account is as it was in memory and on disk (a new account is removed again). A saved account has
// no error shown, is taken to support UIDL until a check says otherwise, and is bound to its
// protocol.
TAccountEditOutcome ApplyAccountEdit(TConfiguration& engine, TAccountId id,
                                     const TAccountItem& edited);

} // namespace qm
