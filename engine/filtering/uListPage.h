// What the Allow/Block page does to the lists: a box's lines replace a list in memory, and
// the page's save. Both refuse while a check or a deletion runs, which reads the lists.
#pragma once

#include "filtering/uFilterData.h"

#include <string>
#include <vector>

namespace qm {

// The lines of the allow list's box (block false) or the block list's box (block true)
// become that list; a list in sorted mode stays sorted. Throws EBusy while a check or a
// deletion runs: the list is left as it was.
void ReplaceList(TFilterData& engine, bool block, std::vector<std::string> lines);

// "Save Lists": both boxes' lines become the lists, which are then saved. Throws EBusy
// while a check or a deletion runs (nothing changes), std::runtime_error when a file cannot
// be written.
void SavePageLists(TFilterData& engine, std::vector<std::string> allow,
                   std::vector<std::string> block);

} // namespace qm
