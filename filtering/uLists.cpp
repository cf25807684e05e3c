// Allow and block list files and the shared block-list feed.
#include "filtering/uLists.h"

#include "core/uFiles.h"
#include "core/uHelpers.h"
#include "core/uHttp.h"

#include <algorithm>
#include <cstdio>

namespace qm {
namespace {

const char* const kAllowFile = "WhiteList.dat";
const char* const kBlockFile = "BlackList.dat";

// A missing or unreadable file gives an empty list; the content goes through EnsureUtf8 before it
// is split into lines.
std::vector<std::string> ReadListFile(const std::string& path) {
    std::string content;
    if (!ReadFile(path, content)) return {};
    return SplitLines(EnsureUtf8(content));
}

void WriteListFile(const std::string& path, const std::vector<std::string>& entries) {
    // An empty list removes the file instead of writing an empty one; otherwise each entry ends in
    // CR LF and the file is replaced through WriteFileAtomic.
    if (entries.empty()) {
        std::remove(path.c_str());
        return;
    }
    std::string content;
    for (const auto& entry : entries)
        content += entry + "\r\n";
    WriteFileAtomic(path, content);
}

// Upper-cases both sides for an ASCII case-insensitive order, the order sorted lists are kept in.
bool LessNoCase(const std::string& a, const std::string& b) {
    return ToUpperAscii(a) < ToUpperAscii(b);
}

} // namespace

void LoadLists(TEngine& engine) {
    engine.Lists.AllowList = ReadListFile(engine.Folders.DataFolder + kAllowFile);
    engine.Lists.BlockList = ReadListFile(engine.Folders.DataFolder + kBlockFile);
}

void SaveLists(TEngine& engine, bool suppressPosting) {
    WriteListFile(engine.Folders.DataFolder + kAllowFile, engine.Lists.AllowList);
    WriteListFile(engine.Folders.DataFolder + kBlockFile, engine.Lists.BlockList);
    // Cleared once both files are written, even when the posting below fails; NewlyBlocked is kept
    // only when a posting is tried and fails.
    engine.Lists.ListsChanged = false;
    const TOptions& options = engine.Options;
    if (options.AutoUpdate && !suppressPosting && !engine.Lists.NewlyBlocked.empty() &&
        !options.AutoUpdatePostURL.empty()) {
        std::vector<std::pair<std::string, std::string>> fields;
        // Each newly blocked address is posted as a field named by its index: "0", "1" and so on.
        for (size_t i = 0; i < engine.Lists.NewlyBlocked.size(); ++i)
            fields.emplace_back(std::to_string(i), engine.Lists.NewlyBlocked[i]);
        THost& host = engine.Host;
        // The time-out passed is the TimeOut option times 1000; the callback lets the host process
        // events while the post is under way.
        THttpResult posted = HttpPostForm(
            options.AutoUpdatePostURL, fields, [&host] { host.ProcessEvents(); },
            options.TimeOut * 1000);
        // A failed posting keeps the addresses for the next save.
        if (!posted.Ok) return;
    }
    engine.Lists.NewlyBlocked.clear();
}

bool AddAddress(std::vector<std::string>& list, bool sorted, const std::string& address) {
    // Duplicates are found ignoring ASCII case, and the address is stored as given; in a sorted
    // list upper_bound puts it after any entries that compare equal.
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
    // Only lines holding "<EMAIL>" in any case count; the address is what SplitAfter on ">" and
    // SplitBefore on "<" leave.
    if (ToUpperAscii(line).find("<EMAIL>") == std::string::npos) return {};
    std::string rest = SplitAfter(line, ">");
    std::string address = SplitBefore(rest, "<");
    if (address.empty()) return {};
    // A wildcard, a space, a control byte or DEL rejects the line, so no wildcard entry reaches
    // the block list.
    for (unsigned char c : address)
        if (c == '*' || c == '?' || c <= ' ' || c == 0x7F) return {};
    return address;
}

void MergeSharedBlockList(TEngine& engine, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string address = FeedLineAddress(line);
        if (address.empty()) continue;
        if (AddAddress(engine.Lists.BlockList, engine.Lists.BlockSorted, address))
            engine.Lists.NewlyBlocked.push_back(address);
    }
    // Saving with posting suppressed also clears NewlyBlocked, so the addresses taken from the
    // shared feed are not posted back.
    SaveLists(engine, /*suppressPosting=*/true);
}

} // namespace qm
