// Fetching the shared block-list feed over verified HTTPS.
#include "checking/uBlockListFeed.h"

#include "core/uFiles.h"
#include "core/uHttp.h"
#include "core/uText.h"
#include "filtering/uLists.h"

#include <cstdio>
#include <filesystem>

namespace qm {

void RunBlockListFeed(TFilterData& filter) {
    const std::string& url = filter.Config.Options.AutoUpdateFeedURL;
    // Without a feed address nothing is downloaded and the block list stays as it is.
    if (url.empty()) return;
    THost& host = filter.Env.Host;
    // The timeout option is in seconds and the download takes milliseconds; the host's events run
    // while it waits.
    THttpResult feed = HttpGet(
        url, [&host] { host.ProcessEvents(); }, filter.Config.Options.TimeOut * 1000);
    if (!feed.Ok) return;

    const std::string junkFolder = filter.Env.Folders.JunkFolder();
    // The feed file goes into the junk folder when that is a directory, else into the program
    // folder.
    const std::string path =
        (std::filesystem::is_directory(junkFolder) ? junkFolder
                                                   : filter.Env.Folders.ProgramFolder) +
        TFolders::FeedFileName;
    std::string content;
    try {
        WriteFileAtomic(path, feed.Body);
        ReadFile(path, content);
    } catch (const std::exception&) {
        content.clear(); // a file that cannot be written or read gives no lines
    }
    // The file is removed whether the write and read succeeded or not, so it lasts only until its
    // lines are read.
    std::remove(path.c_str());

    MergeSharedBlockList(filter, SplitLines(content));
}

} // namespace qm
