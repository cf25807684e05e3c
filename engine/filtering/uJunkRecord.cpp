// The record of junked messages still on the server, one line per message.
#include "filtering/uJunkRecord.h"

#include "config/uAccountStore.h"
#include "config/uConfiguration.h"
#include "core/uFiles.h"
#include "core/uText.h"

namespace qm {
namespace {

// The record is small (one line per message junked and not yet deleted); anything much
// larger is not a record of ours.
constexpr size_t kMaxRecordBytes = size_t{64} * 1024 * 1024;

// Rejects an empty field and any field holding a C0 control byte or DEL; a tab or line break
// inside a field would split its line when read back, while bytes from 0x80 up pass.
bool UsableField(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

std::string JunkRecordPath(const TConfiguration& engine, const TAccountItem& account) {
    std::string path = JunkIndexPath(engine, account);
    // Drops the last four characters, so "Accounts/x.dat" becomes "Accounts/x" and then
    // "Accounts/x.junked".
    path.erase(path.size() - 4); // ".dat"
    return path + ".junked";
}

TJunkRecord ParseJunkRecord(std::string_view text) {
    TJunkRecord record;
    for (const std::string& line : SplitLines(text, /*keepEmpty=*/false)) {
        const size_t first = line.find('\t');
        // Without a first tab, second stays npos as well, so a line needs both tabs to be read.
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view state = std::string_view(line).substr(0, first);
        const std::string uid = line.substr(first + 1, second - first - 1);
        const std::string fileName = line.substr(second + 1);
        // A line with any other state, or with an empty field or a control byte in a field, is
        // skipped alone; the lines after it are still read.
        if ((state != "S" && state != "C") || !UsableField(uid) || !UsableField(fileName)) continue;
        // When an identifier appears on two lines, the later line wins.
        record[uid] = {fileName, state == "C"};
    }
    return record;
}

std::string FormatJunkRecord(const TJunkRecord& record) {
    std::string text;
    for (const auto& [uid, entry] : record) {
        // Fields that ParseJunkRecord would reject are left out, so every line written reads back.
        if (!UsableField(uid) || !UsableField(entry.FileName)) continue;
        text += entry.Challenged ? "C\t" : "S\t";
        text += uid + "\t" + entry.FileName + "\r\n";
    }
    return text;
}

std::string ReadRecordFile(const std::string& path) {
    std::string text;
    try {
        // A false return and a throw from the read both give an empty text, which parses to an
        // empty record.
        if (!ReadFile(path, text, kMaxRecordBytes)) return {};
    } catch (const std::exception&) {
        return {};
    }
    return text;
}

void WriteRecordFile(const TConfiguration& engine, const std::string& path,
                     const std::string& text) {
    if (text.empty()) {
        if (!RemoveFile(path)) throw std::runtime_error("cannot remove " + path);
        return;
    }
    // The accounts folder is made before the write, so the first save of a record does not fail
    // for want of it.
    EnsurePrivateFolder(engine.Env.Folders.AccountsFolder());
    WriteFileAtomic(path, text, true);
}

TJunkRecord LoadJunkRecord(const TConfiguration& engine, const TAccountItem& account) {
    return ParseJunkRecord(ReadRecordFile(JunkRecordPath(engine, account)));
}

void SaveJunkRecord(const TConfiguration& engine, const TAccountItem& account,
                    const TJunkRecord& record) {
    WriteRecordFile(engine, JunkRecordPath(engine, account), FormatJunkRecord(record));
}

} // namespace qm
