// Fetching the shared block-list feed over verified HTTPS.
#include "checking/uBlockListFeed.h"

#include "core/uFiles.h"
#include "core/uHttp.h"
#include "filtering/uLists.h"

#include <cstdio>
#include <filesystem>

namespace qm {

void RunBlockListFeed(TEngine& engine) {
    const std::string& url = engine.Options.AutoUpdateFeedURL;
    // With no feed address set, nothing is fetched.
    if (url.empty()) return;
    THost& host = engine.Host;
    // The time-out option is in seconds, so it is multiplied by 1000; events are pumped while the
    // request runs.
    THttpResult feed = HttpGet(
        url, [&host] { host.ProcessEvents(); }, engine.Options.TimeOut * 1000);
    // A failed fetch changes nothing in the block list.
    if (!feed.Ok) return;

    std::string junkFolder = engine.Folders.ProgramFolder + "Junk/";
    // The file goes into the Junk folder when one exists, otherwise into the program folder.
    std::string path =
        (std::filesystem::is_directory(junkFolder) ? junkFolder : engine.Folders.ProgramFolder) +
        "Update.xml";
    std::string content;
    try {
        WriteFileAtomic(path, feed.Body);
        ReadFile(path, content);
    } catch (const std::exception&) {
        content.clear(); // a file that cannot be written or read gives no lines
    }
    // The file is removed whether or not it was written or read; a failed removal is ignored.
    std::remove(path.c_str());

    std::vector<std::string> lines;
    size_t start = 0;
    // The text is split at each newline and a trailing carriage return is dropped. For example,
    // "a\r\n\r\nb\n" gives "a", "", "b", with no empty last line. Empty content gives no lines.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    MergeSharedBlockList(engine, lines);
}

} // namespace qm
