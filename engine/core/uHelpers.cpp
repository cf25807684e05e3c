// Small stateless text helpers shared by the engine.
#include "core/uHelpers.h"

#include "core/uHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qm {

namespace {

// Maps only the bytes a-z, so every byte of a UTF-8 sequence (0x80 and up) passes through
// unchanged and multibyte text keeps its bytes.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A UTF-8 continuation byte has the bit pattern 10xxxxxx; masking with 0xC0 keeps the top two
// bits, so exactly the bytes 0x80-0xBF give true.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the UTF-8 text cut back so that it does not end inside a sequence.
size_t Utf8Boundary(std::string_view text, size_t length) {
    // A length at or past the end needs no cut. Otherwise the byte at the cut position is checked:
    // if it continues a sequence, the cut would split that sequence, so the length steps back to
    // its lead byte. Example: "aé" is 61 C3 A9; length 2 finds A9, steps back to 1 and keeps "a".
    if (length >= text.size()) return text.size();
    while (length > 0 && IsContinuation(text[length]))
        --length;
    return length;
}

// Returns false without touching text when from does not occur. The search resumes after each
// replacement, so replaced text is never searched again: "\n\n\n" with "\n\n" to "\n" gives "\n\n"
// in one call, which is why CollapseBlankLines repeats its passes.
bool ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    size_t start = 0;
    size_t pos = text.find(from);
    if (pos == std::string::npos) return false;
    result.reserve(text.size());
    while (pos != std::string::npos) {
        result.append(text, start, pos - start);
        result.append(to);
        start = pos + from.size();
        pos = text.find(from, start);
    }
    result.append(text, start);
    text = std::move(result);
    return true;
}

bool IsSwitch(const std::string& arg) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-');
}

// Upper-cases the part before the first ':' and drops its leading sign; the rest must equal
// upperName exactly. Example: "-data:/x" gives "-DATA", then "DATA". NextSwitch passes the name
// already upper-cased.
bool IsNamedSwitch(const std::string& arg, const std::string& upperName) {
    if (!IsSwitch(arg)) return false;
    std::string head = ToUpperAscii(SplitBefore(arg, ":"));
    return head.substr(1) == upperName;
}

} // namespace

std::string SplitBefore(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    return pos == std::string::npos ? text : text.substr(0, pos);
}

// Only the first separator splits: "a:b:c" with ":" gives "b:c".
std::string SplitAfter(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    return pos == std::string::npos ? std::string() : text.substr(pos + separator.size());
}

std::string CollapseBlankLines(const std::string& text) {
    std::string result = text;
    bool changed = true;
    // One pass only halves a run of blank lines (four LFs become two, then one), so passes repeat
    // until a whole pass finds nothing.
    while (changed) {
        changed = ReplaceAll(result, "\r\n\r\n", "\r\n");
        // The call sits before "|| changed" so it runs on every pass; the other order would skip
        // it by short-circuit once changed is already true.
        changed = ReplaceAll(result, "\r\r", "\r") || changed;
        changed = ReplaceAll(result, "\n\n", "\n") || changed;
    }
    return result;
}

std::string ReplaceChars(const std::string& text, std::string_view chars, char replacement) {
    std::string result = text;
    for (char& c : result)
        if (chars.find(c) != std::string_view::npos) c = replacement;
    return result;
}

std::string PercentEncode(const std::string& text, std::string_view chars) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (chars.find(c) != std::string_view::npos) {
            // The byte is read as unsigned so that bytes above 0x7F split into two hex digits: a
            // space gives "%20", the byte 0xE9 gives "%E9".
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

int IndexOfInt(const std::vector<int32_t>& list, int32_t value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::string ToUpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = UpperAscii(c);
    return result;
}

std::string ToLowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = LowerAscii(c);
    return result;
}

// Lengths must match; then the bytes are compared after ASCII upper-casing, so "é" and "É" still
// differ.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// ForEachLine has already removed each CR, so with keepEmpty false a line holding only CR is
// dropped too. Text ending in LF adds no empty last line.
std::vector<std::string> SplitLines(std::string_view text, bool keepEmpty) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) {
        if (keepEmpty || !line.empty()) lines.emplace_back(line);
    });
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, bool endLast) {
    size_t size = 0;
    // Each line is counted with two bytes for its CR LF, so the text needs a single allocation.
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    // Drops the last CR LF; an empty list gives empty text either way.
    if (!endLast && !text.empty()) text.resize(text.size() - 2);
    return text;
}

std::string MarkBidiControls(std::string_view text) {
    // Every one of them starts with 0xD8 (U+061C) or 0xE2 (the rest): most text has neither.
    if (text.find_first_of("\xD8\xE2") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        // U+061C is the two bytes D8 9C in UTF-8.
        if (byte == 0xD8 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x9C) {
            code = 0x061C;
        } else if (byte == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            // A three-byte sequence E2 xx yy carries 0x2000 plus six bits from each of the other
            // two bytes: E2 80 AE gives 0x2000 | 0x00 << 6 | 0x2E = 0x202E. The check "i + 2 <
            // size" makes sure the third byte exists.
            const unsigned candidate = 0x2000 | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
            if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 &&
                (candidate == 0x200E || candidate == 0x200F ||
                 (candidate >= 0x202A && candidate <= 0x202E) ||
                 (candidate >= 0x2066 && candidate <= 0x2069)))
                code = candidate;
        }
        if (code == 0) {
            out += text[i];
            continue;
        }
        // "<U+202E>" takes eight characters plus the terminating NUL, which fits in ten.
        char mark[10];
        std::snprintf(mark, sizeof mark, "<U+%04X>", code);
        out += mark;
        // Skips the remaining bytes of the sequence; the loop's own ++i steps past the lead byte.
        i += code == 0x061C ? 1 : 2;
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    // Bytes are compared as unsigned, so UTF-8 bytes (0x80 and up) stay and only 0x00-0x20 are
    // trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t code;
        // The lead byte ranges leave out C0 and C1, which could only start overlong two-byte
        // forms, and F5 and up, which would lie above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // The whole sequence must fit in what is left of the text.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Checked after decoding: E0 80 80 decodes to 0, below 0x800, so it is overlong; F4 90 80
        // 80 decodes to 0x110000, above the limit; ED A0 80 decodes to 0xD800, a surrogate.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
    // Code points of 0x80-0x9F; the unassigned bytes keep their C1 control code points.
    static const uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        uint32_t code = c;
        // Only 0x80-0x9F go through the table; 0xA0-0xFF are already the Latin-1 code points of
        // the same value.
        if (c >= 0x80 && c <= 0x9F) code = kHigh[c - 0x80];
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes for code points below 0x800: the byte 0xE9 becomes C3 A9.
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Table entries stay below 0x10000, so three bytes always suffice: 0x80 maps to
            // 0x20AC, written as E2 82 AC.
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::string EnsureUtf8(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

std::string CutUtf8Bytes(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, Utf8Boundary(text, maxBytes)));
}

std::string CutUtf8Characters(std::string_view text, size_t maxCharacters) {
    size_t i = 0;
    // Counts lead bytes and takes the continuation bytes that follow each: "héllo" with 2 gives
    // "hé", three bytes.
    for (size_t count = 0; i < text.size() && count < maxCharacters; ++count) {
        ++i;
        while (i < text.size() && IsContinuation(text[i]))
            ++i;
    }
    return std::string(text.substr(0, i));
}

std::string CutWithEllipsis(std::string_view text, size_t maxBytes) {
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // U+2026
    if (text.size() <= maxBytes) return std::string(text);
    // Keeps three bytes for the ellipsis: a 10-byte text with maxBytes 8 is cut to at most 5
    // bytes, plus 3, giving 8.
    std::string cut = CutUtf8Bytes(text, maxBytes - kEllipsis.size());
    cut += kEllipsis;
    return cut;
}

std::string EnsureUtf8Lines(std::string_view text) {
    // A text that is valid as a whole is copied once, without splitting.
    if (IsValidUtf8(text)) return std::string(text);
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // Each line keeps its LF (and any CR before it), so line ends come through unchanged.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(begin, end - begin);
        if (IsValidUtf8(line))
            result += line;
        else
            result += Windows1252ToUtf8(line);
        begin = end;
    }
    return result;
}

TCommandLine SplitCommandLine(const std::string& line) {
    // Searches an upper-cased copy; ASCII case mapping keeps the length, so pos is also valid in
    // line.
    const size_t pos = ToUpperAscii(line).find(".EXE");
    if (pos == std::string::npos) return {line, {}};
    TCommandLine result;
    for (char c : line.substr(0, pos + 4))
        if (c != '"') result.Program += c;
    // pos + 4 is the character right after ".EXE", usually a closing quote or blank, so the
    // parameters start one further: for "\"C:\\a b\\x.exe\" /q" that is the blank before "/q",
    // which trimming drops.
    if (pos + 5 < line.size())
        result.Parameters = TrimBlanks(std::string_view(line).substr(pos + 5));
    return result;
}

std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // inWord marks that a word has started even while it is empty, so '' or "" yields an empty
    // word.
    bool inWord = false;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos)
                throw std::runtime_error("Unterminated single quote in command line: " + line);
            // Between single quotes every character, a backslash too, is copied as it is.
            word.append(line, i + 1, close - i - 1);
            inWord = true;
            i = close + 1;
        } else if (c == '"') {
            inWord = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (line[i] == '\\' && i + 1 < n &&
                    std::string_view("\\\"$`\n").find(line[i + 1]) != std::string_view::npos) {
                    if (line[i + 1] != '\n') word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += line[i++];
            }
            if (!closed)
                throw std::runtime_error("Unterminated double quote in command line: " + line);
        } else if (c == '\\') {
            inWord = true;
            if (i + 1 < n) {
                // Outside quotes the backslash takes the next character literally; a backslash
                // before newline drops both.
                if (line[i + 1] != '\n') word += line[i + 1];
                i += 2;
            } else {
                word += c; // a trailing backslash stands for itself
                ++i;
            }
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string ExpandEnvironment(const std::string& text) {
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            const size_t close = text.find('%', i + 1);
            // The name between the two '%' must not be empty. When it is unknown only the first
            // '%' is copied and scanning goes on, so the closing '%' may open another name:
            // "%NOPE%HOME%" gives "%NOPE" and the value of HOME.
            if (close != std::string::npos && close > i + 1) {
                const std::string name = text.substr(i + 1, close - i - 1);
                if (const char* value = std::getenv(name.c_str())) {
                    result += value;
                    i = close + 1;
                    continue;
                }
            }
        }
        result += text[i++];
        // Copying stops once the result passes 255 bytes; an expanded value can overshoot further,
        // and the resize below cuts back to 255 at a UTF-8 boundary.
        if (result.size() > 255) break;
    }
    result.resize(Utf8Boundary(result, 255));
    return result;
}

bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
    // NextSwitch counts positions from 1, so 0 means no such switch.
    return NextSwitch(args, name, 0) != 0;
}

int NextSwitch(const std::vector<std::string>& args, const std::string& name, int after) {
    const std::string upperName = ToUpperAscii(name);
    // after is a position counted from 1 and is used as the 0-based start, so the search begins
    // just past it: after 2 starts at args[2], the third argument. A negative after starts at the
    // first.
    for (size_t i = static_cast<size_t>(std::max(after, 0)); i < args.size(); ++i)
        if (IsNamedSwitch(args[i], upperName)) return static_cast<int>(i + 1);
    return 0;
}

std::string SwitchValue(const std::vector<std::string>& args, int index) {
    // index counts from 1 as NextSwitch returns it: for {"-x", "/data:/home"}, NextSwitch(args,
    // "data", 0) is 2 and SwitchValue(args, 2) is "/home".
    if (index < 1 || static_cast<size_t>(index) > args.size()) return {};
    return SplitAfter(args[static_cast<size_t>(index - 1)], ":");
}

std::string PlainArgument(const std::vector<std::string>& args, int k) {
    if (k < 1) return {};
    for (const std::string& arg : args)
        if (!IsSwitch(arg) && --k == 0) return arg;
    return {};
}

std::string PadToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    // Adds blanks until the text is at least width wide; the result may end up wider by part of a
    // blank.
    while (host.TextWidth(result) < width) {
        const int before = host.TextWidth(result);
        result += ' ';
        if (host.TextWidth(result) <= before) break; // a blank that takes no room: give up
    }
    return result;
}

std::string CutToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    while (!result.empty() && host.TextWidth(result) > width)
        result.resize(Utf8Boundary(result, result.size() - 1));
    return result;
}

std::string FitToWidth(const THost& host, const std::string& text, int width) {
    // A text exactly width wide goes to CutToWidth, which returns it unchanged.
    return host.TextWidth(text) < width ? PadToWidth(host, text, width)
                                        : CutToWidth(host, text, width);
}

std::string TempFolder() {
    std::string folder;
    // An empty TMPDIR counts as unset.
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir)
        folder = dir;
    else
        folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string TempFileName(const std::string& name) {
    namespace fs = std::filesystem;
    // Only the last part of the name counts, so a name from a message cannot leave the folder.
    std::string base = name.substr(name.rfind('/') + 1);
    // "." and ".." would name the folder itself or its parent.
    if (base.empty() || base == "." || base == "..") base = "file";
    const std::string folder = TempFolder();
    auto taken = [](const std::string& path) {
        std::error_code error;
        // symlink_status looks at the link itself, so a dangling link counts as taken.
        return fs::exists(fs::symlink_status(path, error));
    };
    if (!taken(folder + base)) return folder + base;
    size_t dot = base.rfind('.');
    // "report.pdf" becomes "report1.pdf", ".profile" becomes ".profile1" and "a" becomes "a1".
    if (dot == std::string::npos || dot == 0) dot = base.size(); // ".profile" has no extension
    const std::string stem = base.substr(0, dot), extension = base.substr(dot);
    for (unsigned long number = 1;; ++number) {
        std::string candidate = folder + stem + std::to_string(number) + extension;
        if (!taken(candidate)) return candidate;
    }
}

uint32_t TintColor(uint32_t color, int level) {
    level = std::clamp(level, 0, 255);
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t component = (color >> shift) & 0xFF;
        // Example: 0x00204080 at level 128 gives red 128*128/255 + 20 = 84, green 64*128/255 + 20
        // = 52, blue 32*128/255 + 20 = 36, so 0x00243454. Level 0 gives 20 for each; bits above
        // blue are dropped.
        const uint32_t tinted =
            std::min<uint32_t>(component * static_cast<uint32_t>(level) / 255 + 20, 255);
        result |= tinted << shift;
    }
    return result;
}

bool HasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string interface, destination, line;
    std::getline(routes, line); // the heading
    // Each row begins with the interface and the destination in hex; destination 00000000 is the
    // default route. An unreadable file ends the loop at once and gives false.
    while (routes >> interface >> destination) {
        if (destination == "00000000") return true;
        // Skips the rest of the row.
        std::getline(routes, line);
    }
    return false;
}

} // namespace qm
