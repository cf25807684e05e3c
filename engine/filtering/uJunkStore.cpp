// The junk store: entries, their file names and the junk files. Names come from message
// text, so they are cleaned until they can only name a new file inside the junk folder.
#include "filtering/uJunkStore.h"

#include "core/uDateTime.h"
#include "core/uFiles.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uFilterData.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace qm {
namespace {

constexpr size_t kMaxText = 255; // bytes of each text field and of a file name
constexpr std::string_view kTxt = ".txt";

std::string EntryText(const std::string& text) {
    return CutUtf8Bytes(EnsureUtf8(text), kMaxText);
}

// The base of a file name: the characters no Windows file name may hold are left out, and
// so are control characters (C0, DEL and C1), which no file name of ours should hold either.
// A message without a date gets no date in brackets.
std::string BaseName(const std::string& subject, const std::string& sender, double date) {
    if (!std::isfinite(date) || std::fabs(date) > 3e6) date = 0; // beyond year 9999
    const std::string day = FormatDateTime(std::floor(date));
    const std::string text =
        EnsureUtf8(subject + " - " + sender + (day.empty() ? "" : " (" + day + ")"));
    std::string base;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        // U+0080..U+009F: C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        if (std::string_view("\\/?*:\"<>|").find(text[i]) != std::string_view::npos) continue;
        base += text[i];
    }
    return base;
}

// The junk names in use, gathered once from every account's junk list and then kept up to
// date by AddJunkEntry: messages with the same sender, subject and day share a base name,
// and rescanning every entry for each candidate name made junking them cubic.
TJunkNames& JunkNames(TFilterData& engine) {
    TJunkNames& names = engine.JunkNames;
    if (names.Known) return names;
    names = TJunkNames();
    for (const TAccountItem& account : engine.Config.Accounts)
        for (const TJunkEntry& entry : account.JunkList)
            names.Taken.insert(ToLowerAscii(entry.FileName));
    names.Known = true;
    return names;
}

// Whether a junk entry already uses the name or a file of the junk folder has it; an entry
// whose file was removed by hand still owns its name, so a new file never becomes two
// entries' file.
bool NameTaken(TFilterData& engine, const std::string& name) {
    return JunkNames(engine).Taken.count(ToLowerAscii(name)) != 0 ||
           FileExists(JunkFolder(engine) + name);
}

// base + suffix + ".txt", the base cut so that the whole name fits in 255 bytes: the name
// tested for uniqueness is the name stored and written.
std::string FileNameWith(const std::string& base, const std::string& suffix) {
    return CutUtf8Bytes(base, kMaxText - suffix.size() - kTxt.size()) + suffix + std::string(kTxt);
}

// Whether name can be used as it is for a file inside the junk folder: one path component,
// not "." or "..", no control characters, at most 255 bytes. Nothing is removed from it.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxText) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

// Whether every line of the text, the last included, ends with CR LF.
bool HasCrLfLineEnds(std::string_view text) {
    if (text.empty()) return true;
    if (!text.ends_with("\r\n")) return false;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r') return false;
    return true;
}

} // namespace

std::string JunkFolder(const TFilterData& engine) {
    return engine.Env.Folders.JunkFolder();
}

std::string JunkFilePath(const TFilterData& engine, const TJunkEntry& entry) {
    return JunkFilePath(engine, entry.FileName);
}

std::string JunkFilePath(const TFilterData& engine, const std::string& fileName) {
    // A name read back from a damaged or edited junk index must not reach outside.
    if (!IsPlainFileName(fileName)) return {};
    return JunkFolder(engine) + fileName;
}

TJunkEntry& AddJunkEntry(TFilterData& engine, TAccountItem& account, const std::string& sender,
                         const std::string& to, const std::string& subject, double date,
                         int32_t sizeKB, const std::string& preferredName) {
    TJunkEntry entry;
    entry.FromAddress = EntryText(sender);
    entry.To = EntryText(to);
    entry.Subject = EntryText(subject);
    entry.Date = std::isfinite(date) ? date : 0;
    entry.Size = static_cast<uint16_t>(std::clamp<int32_t>(sizeKB, 0, UINT16_MAX));

    TJunkNames& names = JunkNames(engine);
    if (!preferredName.empty() && IsPlainFileName(preferredName) &&
        !names.Taken.count(ToLowerAscii(preferredName))) {
        entry.FileName = preferredName;
    } else {
        const std::string base = BaseName(subject, sender, entry.Date);
        std::string name = FileNameWith(base, "");
        if (NameTaken(engine, name)) {
            // Numbering goes on where the last name with this base stopped.
            long& next = names.NextNumber[ToLowerAscii(base)];
            do
                name = FileNameWith(base, " " + std::to_string(next++));
            while (NameTaken(engine, name));
        }
        entry.FileName = name;
    }
    names.Taken.insert(ToLowerAscii(entry.FileName));

    account.JunkList.push_front(std::move(entry));
    return account.JunkList.front();
}

namespace {

// Where the entry's copy goes, its folder made when missing, and the text with CR LF line
// ends handed to write. A POP3 answer has them all already and is then written as it is: a
// message of 100 MB costs no second 100 MB.
template <class TWrite>
void WriteJunkFile(TFilterData& engine, const TJunkEntry& entry, std::string_view rawText,
                   TWrite&& write) {
    const std::string path = JunkFilePath(engine, entry);
    if (path.empty())
        throw std::runtime_error("cannot store the junk message: unusable file name \"" +
                                 entry.FileName + "\"");
    const std::string folder = JunkFolder(engine);
    if (!FileExists(folder)) {
        EnsurePrivateFolder(folder);
        SyncFolder(engine.Env.Folders.ProgramFolder.empty() ? "."
                                                            : engine.Env.Folders.ProgramFolder);
    }
    if (HasCrLfLineEnds(rawText)) {
        write(path, rawText);
        return;
    }
    std::string content;
    content.reserve(rawText.size() + rawText.size() / 32 + 8);
    ForEachLine(rawText, [&](std::string_view line) {
        content += line;
        content += "\r\n";
    });
    write(path, content);
}

} // namespace

void SaveJunkFile(TFilterData& engine, const TJunkEntry& entry, std::string_view rawText) {
    WriteJunkFile(engine, entry, rawText, [](const std::string& path, std::string_view content) {
        WriteFileAtomic(path, content, true);
    });
}

void SaveJunkFile(TFilterData& engine, const TJunkEntry& entry, std::string_view rawText,
                  TFileBatch& batch) {
    WriteJunkFile(engine, entry, rawText, [&](const std::string& path, std::string_view content) {
        batch.Add(path, content, true);
    });
}

bool RemoveJunkEntry(const TFilterData& engine, TAccountItem& account,
                     const std::string& fileName) {
    auto& list = account.JunkList;
    auto found = std::find_if(list.begin(), list.end(), [&](const TJunkEntry& entry) {
        return SameTextAscii(entry.FileName, fileName);
    });
    if (found == list.end()) return false;
    const std::string path = JunkFilePath(engine, *found);
    if (!path.empty()) RemoveFile(path); // a file already gone is no error
    list.erase(found);
    return true;
}

std::vector<std::string> TakeJunkEntries(const TFilterData& engine, TAccountItem& account,
                                         const std::vector<std::string>& fileNames) {
    std::unordered_set<std::string> wanted;
    wanted.reserve(fileNames.size());
    for (const std::string& name : fileNames)
        wanted.insert(ToLowerAscii(name));
    std::vector<std::string> paths;
    // A file name names one entry: the first with it goes.
    std::erase_if(account.JunkList, [&](const TJunkEntry& entry) {
        if (wanted.erase(ToLowerAscii(entry.FileName)) == 0) return false;
        if (std::string path = JunkFilePath(engine, entry); !path.empty())
            paths.push_back(std::move(path));
        return true;
    });
    return paths;
}

size_t RemoveJunkFiles(const std::vector<std::string>& paths, const std::function<void()>& pump) {
    size_t failed = 0;
    auto lastPump = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
        if (!RemoveFile(path)) ++failed;
        if (std::chrono::steady_clock::now() - lastPump >= std::chrono::milliseconds(10)) {
            pump();
            lastPump = std::chrono::steady_clock::now();
        }
    }
    return failed;
}

} // namespace qm
