// Deleting and moving accounts together with the rules that name them by number, so that
// every rule still names the same account afterwards.
#pragma once

namespace qm {

class TFilterData;

// Deletes account n (see DeleteAccount) and renumbers the rules: rules of account n then
// name no account (-1), those of later accounts move down by one. Both the options file and
// the rules file are rewritten. Throws std::out_of_range, with nothing changed, when there is
// no account n, and std::runtime_error when a file cannot be written.
void DeleteAccountAndRenumberRules(TFilterData& engine, int n);
// Moves account from to position to (see MoveAccount) and renumbers the rules that name the
// accounts moved. Both the options file and the rules file are rewritten. Throws
// std::out_of_range, with nothing changed, when from or to is no account number, and
// std::runtime_error when a file cannot be written.
void MoveAccountAndRenumberRules(TFilterData& engine, int from, int to);

} // namespace qm
