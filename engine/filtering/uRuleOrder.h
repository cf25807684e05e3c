// Removing a rule and moving a rule within the rules file's order, each saved at once.
#pragma once

#include "filtering/uFilterData.h"

namespace qm {

// Removes rule n (counted from 1) and saves the rules; the rules after it move up one place.
// Throws EBusy while a check or a deletion runs, std::out_of_range when there is no rule n,
// and std::runtime_error when the rules file cannot be written; the rules are unchanged then.
void RemoveRule(TFilterData& engine, int n);
// Moves rule from to place to (both counted from 1) and saves the rules; the rules between
// move one place to make room. Fails as RemoveRule does.
void MoveRule(TFilterData& engine, int from, int to);

} // namespace qm
