// Reading, changing and rewriting INI-form files.
#include "core/uIniFile.h"

#include "core/uDateTime.h"
#include "core/uFiles.h"
#include "core/uText.h"
#include "core/uUtf8.h"

#include <limits>
#include <stdexcept>

namespace qm {

namespace {

// Applies only to values as read; WriteString stores longer values unchanged.
constexpr size_t kMaxValueLength = 2047;
constexpr size_t kMaxFileSize = 16 * 1024 * 1024; // far beyond any real options file

// Only spaces and tabs count. A line of blanks gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Both ends need the same quote character, so 'a" is not wholly quoted. A lone quote is not
// either, since two characters are needed.
bool WhollyQuoted(std::string_view text) {
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// The value as read: a pair of enclosing quotes removed, at most 2047 bytes, never ending
// inside a UTF-8 sequence.
std::string CookedValue(std::string_view raw) {
    // Parse has already trimmed the outside, so "  x  " in quotes reads as x with its two blanks
    // on each side.
    if (WhollyQuoted(raw)) raw = raw.substr(1, raw.size() - 2);
    return CutUtf8Bytes(raw, kMaxValueLength);
}

// The value as stored so that reading gives it back: line breaks cannot live in a line and
// become blanks; a value that reading would trim or unquote is put in double quotes.
std::string StoredValue(std::string_view value) {
    std::string stored(value);
    for (char& c : stored)
        if (c == '\r' || c == '\n') c = ' ';
    // Examples: " a" is stored as " a" inside double quotes, and 'x' is stored as 'x' inside
    // double quotes. Reading strips only the outer pair, giving each value back. An empty value
    // stays empty.
    if (!stored.empty() && (TrimSpaces(stored).size() != stored.size() || WhollyQuoted(stored)))
        stored = '"' + stored + '"';
    return stored;
}

std::string StoredName(std::string_view name) {
    std::string stored(TrimSpaces(name));
    for (char& c : stored)
        if (c == '\r' || c == '\n' || c == '=' || c == '[' || c == ']') c = ' ';
    return stored;
}

// Gives up to 15 for any letter a–f. ParseIniInteger rejects digits not below the base, so "1a"
// fails in decimal.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Traces: "-2147483648" reaches the limit 0x80000000 and is allowed as negative. "2147483648"
// fails at the positive check. "$FFFFFFFF" gives -1. "-$1" gives -1. "0x" alone fails.
bool ParseIniInteger(std::string_view text, int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t magnitude = 0;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after each digit keeps magnitude at most 0xFFFFFFFF before the next multiply,
        // so the 64-bit value never overflows.
        if (magnitude > limit) return false;
    }
    if (base == 10 && !negative && magnitude > 0x7FFFFFFFull) return false;
    auto bits = static_cast<uint32_t>(magnitude);
    // Negating in unsigned arithmetic wraps; 0x80000000 becomes INT32_MIN without signed overflow.
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
}

bool TIniFile::Load(const std::string& path) {
    Sections_.clear();
    Error_.clear();
    std::string content;
    try {
        // ReadFile returning false is taken as a missing file: an empty file and success. An
        // exception from it becomes Error() and false.
        if (!ReadFile(path, content, kMaxFileSize)) return true;
    } catch (const std::exception& e) {
        Error_ = e.what();
        return false;
    }
    // The NUL check runs on the raw bytes, before any line or encoding conversion.
    if (content.find('\0') != std::string::npos) {
        Error_ = path + " is not a text file (it holds NUL bytes)";
        return false;
    }
    Parse(EnsureUtf8Lines(content));
    return true;
}

void TIniFile::Parse(std::string_view text) {
    Sections_.clear();
    SectionIndex_.clear();
    // A UTF-8 byte order mark is skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    TSection* current = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end is taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = TrimSpaces(line);
        // Lines starting with ';' are comments. Key lines before the first header are dropped
        // below, since current is still null.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // The name is the text up to the first ']', or the rest of the line when there is
            // none; anything after ']' is ignored. A repeated header, in any letter case,
            // continues the earlier section.
            current =
                &FindOrAdd(TrimSpaces(line.substr(1, close == line.npos ? line.npos : close - 1)));
            continue;
        }
        size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos) continue;
        // The split is at the first '=', so a value may itself hold '='. The value is kept raw,
        // quotes included, and unquoted only when read.
        std::string_view key = TrimSpaces(line.substr(0, equals));
        if (key.empty()) continue;
        // A repeated key is ignored: readers see its first value.
        if (current->KeyIndex.emplace(ToUpperAscii(key), current->Values.size()).second)
            current->Values.emplace_back(std::string(key),
                                         std::string(TrimSpaces(line.substr(equals + 1))));
    }
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
    auto found = SectionIndex_.find(ToUpperAscii(section));
    return found == SectionIndex_.end() ? nullptr : &Sections_[found->second];
}

TIniFile::TSection& TIniFile::FindOrAdd(std::string_view section) {
    // The index holds positions into Sections_. The reference returned lasts only until another
    // section is added.
    auto [found, added] = SectionIndex_.emplace(ToUpperAscii(section), Sections_.size());
    if (added) Sections_.push_back({std::string(section), {}, {}});
    return Sections_[found->second];
}

// Rebuilds both levels from scratch after an erase has shifted positions. With duplicate names the
// first position wins, as in Parse.
void TIniFile::IndexSections() {
    SectionIndex_.clear();
    for (size_t i = 0; i < Sections_.size(); ++i) {
        SectionIndex_.emplace(ToUpperAscii(Sections_[i].Name), i);
        TSection& s = Sections_[i];
        s.KeyIndex.clear();
        for (size_t k = 0; k < s.Values.size(); ++k)
            s.KeyIndex.emplace(ToUpperAscii(s.Values[k].first), k);
    }
}

const std::string* TIniFile::RawValue(std::string_view section, std::string_view key) const {
    const TSection* s = Find(section);
    if (!s) return nullptr;
    auto found = s->KeyIndex.find(ToUpperAscii(key));
    return found == s->KeyIndex.end() ? nullptr : &s->Values[found->second].second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
    const std::string* raw = RawValue(section, key);
    // The value is unquoted and cut on every read, not when parsed.
    return raw ? CookedValue(*raw) : defaultValue;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
    const std::string* raw = RawValue(section, key);
    int32_t value = 0;
    if (raw && ParseIniInteger(CookedValue(*raw), value)) return value;
    return defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero integer is true. A word such as "yes" is malformed and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadTime(std::string_view section, std::string_view key,
                          double defaultValue) const {
    const std::string* raw = RawValue(section, key);
    double value = 0;
    if (raw && ParseTimeOfDay(CookedValue(*raw), value)) return value;
    return defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection& s = FindOrAdd(StoredName(section));
    std::string name = StoredName(key);
    auto [found, added] = s.KeyIndex.emplace(ToUpperAscii(name), s.Values.size());
    // A new key goes to the end of its section. An existing key keeps its place and the spelling
    // it was first written with.
    if (added)
        s.Values.emplace_back(std::move(name), StoredValue(value));
    else
        s.Values[found->second].second = StoredValue(value);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteTime(std::string_view section, std::string_view key, double dayFraction) {
    WriteString(section, key, FormatTimeOfDay(dayFraction));
}

bool TIniFile::SectionExists(std::string_view section) const {
    return Find(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return RawValue(section, key) != nullptr;
}

void TIniFile::EraseSection(std::string_view section) {
    // The given name is compared as passed, not cleaned as WriteString cleans it. Every section
    // matching it in any letter case goes.
    std::erase_if(Sections_, [&](const TSection& s) { return SameTextAscii(s.Name, section); });
    IndexSections();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    for (TSection& s : Sections_)
        if (SameTextAscii(s.Name, section))
            std::erase_if(s.Values,
                          [&](const auto& entry) { return SameTextAscii(entry.first, key); });
    // The index is rebuilt even when nothing was removed.
    IndexSections();
}

std::string TIniFile::Text() const {
    std::string text;
    for (const TSection& s : Sections_) {
        // Sections and keys come out in the order they were first added. A section without keys is
        // still written as its header.
        text += '[' + s.Name + "]\r\n";
        for (const auto& [key, value] : s.Values)
            text += key + '=' + value + "\r\n";
    }
    return text;
}

void TIniFile::Save(const std::string& path) const {
    WriteFileAtomic(path, Text(), true);
}

} // namespace qm
