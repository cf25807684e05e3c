// Deleting and moving accounts together with the rules that name them by number, so that
// every rule still names the same account afterwards.
#pragma once

#include "core/uObjects.h"

namespace qm {

class TFilterData;

// Deletes the account (see DeleteAccount) and renumbers the rules: rules of its number n then
// name no account (-1), those of later accounts move down by one. Both the options file and
// the rules file are rewritten. Throws std::out_of_range, with nothing changed, when there is
// no such account, and std::runtime_error when a file cannot be written.
void DeleteAccountAndRenumberRules(TFilterData& engine, TAccountId id);
// Moves the account to number to (see MoveAccount) and renumbers the rules that name the
// accounts moved. Both the options file and the rules file are rewritten. Throws
// std::out_of_range, with nothing changed, when there is no such account or to is no account
// number, and std::runtime_error when a file cannot be written.
void MoveAccountAndRenumberRules(TFilterData& engine, TAccountId id, int to);

} // namespace qm
