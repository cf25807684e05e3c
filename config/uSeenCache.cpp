// Reading and writing the per-account lists of viewed messages.
#include "config/uSeenCache.h"

#include "config/uConfiguration.h"
#include "core/uFiles.h"

#include <stdexcept>

namespace qm {
namespace {

// A real list holds some thousands of short lines; anything far beyond is not ours to load.
constexpr size_t kMaxCacheBytes = 64 * 1024 * 1024;

} // namespace

std::string SeenCachePath(const TConfiguration& engine, int n) {
    return engine.Folders.SeenCacheFile(n);
}

// Lines may end with LF or CR LF, and the last line needs no ending. Empty lines are dropped, so
// "a\r\n\r\nb" gives {"a", "b"}.
std::vector<std::string> ParseViewedLines(std::string_view bytes) {
    std::vector<std::string> ids;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // When no newline is left, the rest of the input is the last line and is consumed whole.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) ids.emplace_back(line);
    }
    return ids;
}

std::string FormatViewedLines(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        // Empty identifiers and ones holding a line break are left out, because they would not
        // read back as the same single line.
        if (id.empty() || id.find_first_of("\r\n") != std::string::npos) continue;
        text += id;
        text += "\r\n";
    }
    return text;
}

void LoadViewed(TConfiguration& engine, int n) {
    if (!engine.Options.RememberViewed) return;
    const std::string path = SeenCachePath(engine, n);
    try {
        std::string content;
        // When ReadFile reports false, the account keeps the list it already holds.
        if (!ReadFile(path, content, kMaxCacheBytes)) return;
        engine.Account(n).ViewedMsgIDs = ParseViewedLines(content);
    } catch (const std::exception& error) {
        engine.Host.ShowError("Quillmarsh", error.what());
    }
}

void SaveViewed(TConfiguration& engine) {
    if (!engine.Options.RememberViewed) return;
    for (int n = 1; n <= engine.AccountCount(); ++n) {
        const auto& ids = engine.Account(n).ViewedMsgIDs;
        // An empty list writes nothing, so a file written earlier stays as it was.
        if (ids.empty()) continue;
        try {
            WriteFileAtomic(SeenCachePath(engine, n), FormatViewedLines(ids));
        } catch (const std::exception& error) {
            engine.Host.ShowError("Quillmarsh", error.what());
            // After the first failure the remaining accounts are not written, so only one error is
            // shown.
            return;
        }
    }
}

} // namespace qm
