// The allow and block lists: their files, additions, saving with the posting of newly
// blocked addresses, and the merge of the shared block-list feed.
#pragma once

#include "filtering/uFilterData.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm {

// Reads "WhiteList.dat" and "BlackList.dat" from the data folder; a missing file is empty.
void LoadLists(TFilterData& engine);

// Cancel: reads both lists back from their files and clears the change flag.
void ReloadLists(TFilterData& engine);

// Whether some entry, tried in list order, matches the address as a wildcard pattern.
bool ListContains(const std::vector<std::string>& list, const std::string& address);

// A list made ready for matching many addresses with the same result as ListContains:
// entries without wildcards are looked up by their ASCII-folded text (which is exactly when
// they match), only the entries with '*' or '?' are tried one by one.
class TListMatcher {
public:
    TListMatcher() = default;
    explicit TListMatcher(const std::vector<std::string>& list) { Build(list); }
    // Builds the matcher again when the list is not the one it was built from, as far as its
    // size and storage tell. Within a check the lists only grow (they cannot be edited then).
    void Refresh(const std::vector<std::string>& list);
    // The position of the first entry, in list order, that matches the address.
    std::optional<size_t> FirstMatch(const std::string& address) const;
    bool Contains(const std::string& address) const { return FirstMatch(address).has_value(); }

private:
    void Build(const std::vector<std::string>& list);

    std::unordered_map<std::string, size_t> Exact_;        // folded entry, first position
    std::vector<std::pair<size_t, std::string>> Patterns_; // position, entry; in list order
    const std::string* Data_ = nullptr;
    size_t Size_ = 0;
};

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
