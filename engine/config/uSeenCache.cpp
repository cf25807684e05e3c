// Reading and writing the per-account lists of viewed messages.
#include "config/uSeenCache.h"

#include "config/uConfiguration.h"
#include "config/uProfileState.h"
#include "core/uFiles.h"

#include <stdexcept>
#include <unordered_set>

namespace qm {
namespace {

// A real list holds some thousands of short lines; anything far beyond is not ours to load.
constexpr size_t kMaxCacheBytes = 64 * 1024 * 1024;
// The save runs as the program ends: it waits for another process a short while only.
constexpr std::chrono::milliseconds kSaveWait{5000};

} // namespace

std::string SeenCachePath(const TConfiguration& engine, TAccountId id) {
    engine.Account(id); // refuses an unknown account
    return engine.Env.Folders.SeenCacheFile(engine.NumberOf(id));
}

std::vector<std::string> ParseViewedLines(std::string_view bytes) {
    std::vector<std::string> ids;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) ids.emplace_back(line);
    }
    return ids;
}

std::string FormatViewedLines(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        if (id.empty() || id.find_first_of("\r\n") != std::string::npos) continue;
        text += id;
        text += "\r\n";
    }
    return text;
}

void LoadViewed(TConfiguration& engine, TAccountId id) {
    if (!engine.Options.RememberViewed) return;
    TAccountItem& account = engine.Account(id);
    const std::string path = SeenCachePath(engine, id);
    try {
        std::string content;
        account.ViewedStamp = StampOf(path);
        if (!ReadFile(path, content, kMaxCacheBytes)) return;
        account.ViewedMsgIDs = ParseViewedLines(content);
    } catch (const std::exception& error) {
        engine.Env.Host.ShowError("Quillmarsh", error.what());
    }
}

void SaveViewed(TConfiguration& engine) {
    if (!engine.Options.RememberViewed) return;
    TProfileLock::THold profile;
    try {
        profile = HoldProfile(engine, kSaveWait);
    } catch (const std::exception& error) {
        engine.Env.Host.ShowError("Quillmarsh", error.what());
        return;
    }
    for (TAccountItem& account : engine.Accounts) {
        auto& ids = account.ViewedMsgIDs;
        if (ids.empty()) continue;
        const std::string path = SeenCachePath(engine, account.Id);
        try {
            // Another process wrote the file since this one read it: what it marked viewed
            // is kept beside this process's marks.
            if (StampOf(path) != account.ViewedStamp) {
                std::string content;
                if (ReadFile(path, content, kMaxCacheBytes)) {
                    std::unordered_set<std::string> known(ids.begin(), ids.end());
                    for (std::string& id : ParseViewedLines(content))
                        if (known.insert(id).second) ids.push_back(std::move(id));
                }
            }
            WriteFileAtomic(path, FormatViewedLines(ids));
            account.ViewedStamp = StampOf(path);
        } catch (const std::exception& error) {
            engine.Env.Host.ShowError("Quillmarsh", error.what());
            return;
        }
    }
}

} // namespace qm
