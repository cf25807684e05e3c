// The allow and block lists: their files, additions, saving with the posting of newly
// blocked addresses, and the merge of the shared block-list feed.
#pragma once

#include "filtering/uFilterData.h"

#include <string>
#include <vector>

namespace qm {

// Reads "WhiteList.dat" and "BlackList.dat" from the data folder; a missing file is empty.
void LoadLists(TFilterData& engine);

// Cancel: reads both lists back from their files and clears the change flag.
void ReloadLists(TFilterData& engine);

// Whether some entry, tried in list order, matches the address as a wildcard pattern.
bool ListContains(const std::vector<std::string>& list, const std::string& address);

// Switches a list to sorted mode: sorted without regard to case, case-only duplicates dropped.
void SortList(std::vector<std::string>& list);

// Removes every entry equal to address (A-Z case-insensitive); returns how many went.
size_t RemoveAddress(std::vector<std::string>& list, const std::string& address);

// The "Add sender to" commands: adds the senders to the allow or block list (which switches
// to sorted mode) and writes that list's file at once. Returns the addresses collected
// (sorted, each once); empty when the user did not confirm a block.
std::vector<std::string> AddSendersToList(TFilterData& engine, bool block,
                                          const std::vector<std::string>& senders);

// Writes both lists (an empty list deletes its file) and posts the newly blocked addresses
// when AutoUpdate is on, a post address is set and posting is not suppressed. Throws
// std::runtime_error when a list file cannot be written or deleted; the lists stay changed.
void SaveLists(TFilterData& engine, bool suppressPosting = false);

// Appends address unless an entry equal to it in A-Z case-insensitive comparison exists;
// in sorted mode it goes to its sorted place. Returns whether it was added.
bool AddAddress(std::vector<std::string>& list, bool sorted, const std::string& address);

// Adds the addresses of the feed's "<email>" lines to the block list and saves the lists
// without posting them back.
void MergeSharedBlockList(TFilterData& engine, const std::vector<std::string>& lines);

// The address of one feed line, or empty when the line carries none or one that could
// match more than one sender (wildcards, white space, control characters).
std::string FeedLineAddress(const std::string& line);

} // namespace qm
