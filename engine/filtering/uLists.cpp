// Allow and block list files and the shared block-list feed.
#include "filtering/uLists.h"

#include "core/uFiles.h"
#include "core/uHttp.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uRules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qm {
namespace {

// A list of a hundred thousand addresses is some megabytes; a file far beyond is not a list.
constexpr size_t kMaxListBytes = 64 * 1024 * 1024;

// A file that ReadFile cannot read, including one over kMaxListBytes, gives an empty list rather
// than an error.
std::vector<std::string> ReadListFile(const std::string& path) {
    std::string content;
    if (!ReadFile(path, content, kMaxListBytes)) return {};
    return SplitLines(EnsureUtf8Lines(content));
}

// Every entry, the last included, ends in CRLF; no entries give empty text.
std::string ListFileText(const std::vector<std::string>& entries) {
    std::string content;
    for (const auto& entry : entries)
        content += entry + "\r\n";
    return content;
}

// Writes a list; an empty list deletes its file. Throws std::runtime_error naming the file
// and the reason when it cannot be written or deleted.
void WriteListFile(const std::string& path, const std::vector<std::string>& entries) {
    if (!entries.empty()) {
        WriteFileAtomic(path, ListFileText(entries));
        return;
    }
    // A folder at the path is not a list that went away: unlink refuses it, remove would not.
    if (!RemoveFile(path)) {
        // errno is taken at once, before building the message, whose calls could overwrite it.
        const int error = errno;
        throw std::runtime_error("cannot delete " + path + ": " + std::strerror(error));
    }
}
// Compares A-Z-folded copies, so "bob@x" and "BOB@x" are equivalent. SortList and AddAddress both
// order with this, so upper_bound agrees with the sorted order.
bool LessNoCase(const std::string& a, const std::string& b) {
    return ToUpperAscii(a) < ToUpperAscii(b);
}

} // namespace

void LoadLists(TFilterData& engine) {
    TLists& lists = engine.Lists;
    lists.AllowList = ReadListFile(engine.Env.Folders.AllowListFile());
    lists.BlockList = ReadListFile(engine.Env.Folders.BlockListFile());
    // Sorting after the read means a sorted-mode file edited outside comes back sorted, with its
    // case-only duplicates gone.
    if (lists.AllowSorted) SortList(lists.AllowList);
    if (lists.BlockSorted) SortList(lists.BlockList);
}

void ReloadLists(TFilterData& engine) {
    engine.Env.Run.RefuseWhileRunning("read the allow and block lists again");
    LoadLists(engine);
    // The lists in memory now match their files, so nothing is left unsaved.
    engine.Lists.ListsChanged = false;
}

bool ListContains(const std::vector<std::string>& list, const std::string& address) {
    for (const auto& entry : list)
        if (WildcardMatch(address, entry)) return true;
    return false;
}

void TListMatcher::Refresh(const std::vector<std::string>& list) {
    // Only the storage pointer and size are compared. Growth changes the size, and a reallocation
    // the pointer. An in-place edit of the same size would keep the old build.
    if (list.data() != Data_ || list.size() != Size_) Build(list);
}

void TListMatcher::Build(const std::vector<std::string>& list) {
    Exact_.clear();
    Patterns_.clear();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& entry = list[i];
        // A wildcard entry goes to Patterns_ in list order. Any other entry is keyed by its folded
        // text, and try_emplace keeps the first position: "a@b" at 2 and "A@B" at 5 give 2.
        if (entry.find_first_of("*?") != std::string::npos)
            Patterns_.emplace_back(i, entry);
        else
            Exact_.try_emplace(ToUpperAscii(entry), i);
    }
    // The list's identity is recorded only after the build, for Refresh to compare.
    Data_ = list.data();
    Size_ = list.size();
}

std::optional<size_t> TListMatcher::FirstMatch(const std::string& address) const {
    std::optional<size_t> first;
    if (!Exact_.empty()) {
        // Without wildcards the matcher compares character by character, ASCII letters in
        // either case, other bytes as they are: the same as comparing the folded texts.
        if (auto found = Exact_.find(ToUpperAscii(address)); found != Exact_.end())
            first = found->second;
    }
    // Patterns_ ascend by position. With an exact match at 4 and patterns at 1 and 7, pattern 1 is
    // tried and wins if it matches; at 7 the loop stops and 4 is returned.
    for (const auto& [position, pattern] : Patterns_) {
        if (first && position > *first) break; // an exact entry before it matched already
        if (WildcardMatch(address, pattern)) return position;
    }
    return first;
}

void SortList(std::vector<std::string>& list) {
    // stable_sort keeps case-only duplicates in their original order, so unique keeps the first of
    // each. For example, ["b","A","a"] becomes ["A","a","b"], then ["A","b"].
    std::stable_sort(list.begin(), list.end(), LessNoCase);
    list.erase(
        std::unique(list.begin(), list.end(),
                    [](const std::string& a, const std::string& b) { return SameTextAscii(a, b); }),
        list.end());
}

// erase_if returns how many entries went.
size_t RemoveAddress(std::vector<std::string>& list, const std::string& address) {
    return std::erase_if(list,
                         [&](const std::string& entry) { return SameTextAscii(entry, address); });
}

std::vector<std::string> AddSendersToList(TFilterData& engine, bool block,
                                          const std::vector<std::string>& senders) {
    engine.Env.Run.RefuseWhileRunning(block ? "add senders to the block list"
                                            : "add senders to the allow list");
    // With no senders, nothing changes and the result is empty.
    if (senders.empty()) {
        engine.Env.Host.ShowError("Quillmarsh", "No message selected.");
        return {};
    }
    // A sorted copy without case duplicates, so the message names each address once.
    std::vector<std::string> collected = senders;
    SortList(collected);
    std::string listed;
    for (const auto& address : collected)
        listed += address + "\r\n";
    TLists& lists = engine.Lists;
    if (block) {
        // A refused confirmation returns before any list, mode or file changes.
        if (!engine.Env.Host.AskYesNo("This will add the following e-mails to the Black List:\r\n" +
                                      listed + "\r\nAre you sure?"))
            return {};
        // The existing entries are sorted first, because AddAddress's upper_bound needs a sorted
        // list to find the place.
        lists.BlockSorted = true;
        SortList(lists.BlockList);
        for (const auto& address : collected)
            AddAddress(lists.BlockList, true, address);
        // Only this file is written, not through SaveLists. ListsChanged and NewlyBlocked are left
        // as they were, and nothing is posted.
        WriteFileAtomic(engine.Env.Folders.BlockListFile(), ListFileText(lists.BlockList));
    } else {
        lists.AllowSorted = true;
        SortList(lists.AllowList);
        for (const auto& address : collected)
            AddAddress(lists.AllowList, true, address);
        WriteFileAtomic(engine.Env.Folders.AllowListFile(), ListFileText(lists.AllowList));
        engine.Env.Host.ShowInformation("Added to the White List:\r\n" + listed);
    }
    return collected;
}

void SaveLists(TFilterData& engine, bool suppressPosting) {
    WriteListFile(engine.Env.Folders.AllowListFile(), engine.Lists.AllowList);
    WriteListFile(engine.Env.Folders.BlockListFile(), engine.Lists.BlockList);
    // Cleared only after both writes succeed. A throw from either leaves the flag set.
    engine.Lists.ListsChanged = false;
    const TOptions& options = engine.Config.Options;
    if (options.AutoUpdate && !suppressPosting && !engine.Lists.NewlyBlocked.empty() &&
        !options.AutoUpdatePostURL.empty()) {
        std::vector<std::pair<std::string, std::string>> fields;
        // Field names are the indexes "0", "1", …, with the addresses as values.
        for (size_t i = 0; i < engine.Lists.NewlyBlocked.size(); ++i)
            fields.emplace_back(std::to_string(i), engine.Lists.NewlyBlocked[i]);
        THost& host = engine.Env.Host;
        // TimeOut is taken as seconds, multiplied by 1000 for the call. Events are processed while
        // it waits.
        THttpResult posted = HttpPostForm(
            options.AutoUpdatePostURL, fields, [&host] { host.ProcessEvents(); },
            options.TimeOut * 1000);
        // A failed posting keeps the addresses for the next save.
        if (!posted.Ok) return;
    }
    // Reached after a successful post, or when no post was attempted (suppressed, off, nothing
    // new, no address). Each of these empties NewlyBlocked.
    engine.Lists.NewlyBlocked.clear();
}

bool AddAddress(std::vector<std::string>& list, bool sorted, const std::string& address) {
    // The duplicate check scans the whole list in either mode, comparing folded texts.
    std::string upper = ToUpperAscii(address);
    for (const auto& entry : list)
        if (ToUpperAscii(entry) == upper) return false;
    if (sorted)
        list.insert(std::upper_bound(list.begin(), list.end(), address, LessNoCase), address);
    else
        list.push_back(address);
    return true;
}

std::string FeedLineAddress(const std::string& line) {
    // A line without "<email>", in any case, carries no address.
    if (ToUpperAscii(line).find("<EMAIL>") == std::string::npos) return {};
    std::string rest = SplitAfter(line, ">");
    std::string address = SplitBefore(rest, "<");
    if (address.empty()) return {};
    for (char c : address)
        if (c == '*' || c == '?' || static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return {};
    return address;
}

void MergeSharedBlockList(TFilterData& engine, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string address = FeedLineAddress(line);
        if (address.empty()) continue;
        // Only addresses actually added are counted as newly blocked; ones already listed are
        // skipped.
        if (AddAddress(engine.Lists.BlockList, engine.Lists.BlockSorted, address))
            engine.Lists.NewlyBlocked.push_back(address);
    }
    // Posting is suppressed, so the feed's addresses are not sent back to it.
    SaveLists(engine, /*suppressPosting=*/true);
}

} // namespace qm
