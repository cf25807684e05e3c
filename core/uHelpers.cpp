// Small stateless text helpers shared by the engine.
#include "core/uHelpers.h"

#include "core/uHost.h"

#include <stdexcept>

namespace qm {

namespace {

// Only a-z are mapped. Every other byte passes through unchanged, including UTF-8 lead and
// continuation bytes, so multibyte sequences keep their bytes.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A continuation byte has the bit pattern 10xxxxxx; the mask 0xC0 keeps the top two bits for the
// comparison.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the UTF-8 text cut back so that it does not end inside a sequence.
size_t Utf8Boundary(std::string_view text, size_t length) {
    // A length at or past the end of the text needs no cutting and is clamped to the text size.
    if (length >= text.size()) return text.size();
    // The byte at position length is the first byte left out. While it is a continuation byte, the
    // cut would split a sequence, so the cut moves back to just before the lead byte. For example,
    // "aé" is 61 C3 A9; with length 2, text[2] is A9, so length drops to 1 and only "a" is kept.
    while (length > 0 && IsContinuation(text[length]))
        --length;
    return length;
}

} // namespace

// Returns the text before the first occurrence of separator, or the whole text when it does not
// occur. An empty separator is found at 0 and gives an empty result.
std::string SplitBefore(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    return pos == std::string::npos ? text : text.substr(0, pos);
}

// Returns the text after the first occurrence of separator. It is empty when the separator is
// absent, so a missing separator and an empty tail give the same result.
std::string SplitAfter(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    return pos == std::string::npos ? std::string() : text.substr(pos + separator.size());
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

// The lengths must match byte for byte first; then only ASCII letters compare without regard to
// case.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// Splits at LF and drops one CR before it, so CRLF and LF input give the same lines. A final LF
// adds no empty last line, because the loop ends once start reaches the size. For example,
// "a\r\n\r\nb\n" gives "a", "", "b" with keepEmpty and "a", "b" without it. Empty input gives no
// lines.
std::vector<std::string> SplitLines(std::string_view text, bool keepEmpty) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only one CR is removed, so "a\r\r" keeps "a\r".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (keepEmpty || !line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// Every line gets CRLF appended, and the reserve counts those two bytes for each line.
std::string JoinLines(const std::vector<std::string>& lines, bool endLast) {
    size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    // With endLast false only the final CRLF is cut off. A single empty line then gives an empty
    // text, the same as an empty vector.
    if (!endLast && !text.empty()) text.resize(text.size() - 2);
    return text;
}

// Every byte at or below 0x20 counts as blank, control characters included. Bytes of 0x80 and
// above stay because of the cast to unsigned char.
std::string TrimBlanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Walks the text one sequence at a time. It accepts only shortest-form encodings of scalar values
// up to U+10FFFF.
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
        // Lead bytes C0 and C1 can only begin overlong two-byte forms, and F5 and above exceed
        // U+10FFFF. Both fall to the else branch and are rejected, as are stray continuation bytes
        // in lead position.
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
        // A sequence cut short by the end of the text is invalid.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds its low six bits to the code point.
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates.
        // For example, E0 80 80 decodes to 0 and fails code < 0x800, and ED A0 80 decodes to
        // 0xD800 and fails the surrogate test.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Turns every byte into one character. 0x00-0x7F stay as they are, 0xA0-0xFF become the code point
// of the same value, and 0x80-0x9F are looked up in the table.
std::string Windows1252ToUtf8(std::string_view text) {
    // Code points of 0x80-0x9F; the unassigned bytes keep their C1 control code points.
    static const uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string result;
    // The reserve is only an estimate; a byte can grow to at most three bytes.
    result.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        uint32_t code = c;
        if (c >= 0x80 && c <= 0x9F) code = kHigh[c - 0x80];
        // Every code point here fits in 16 bits, so at most the three-byte form is needed. For
        // example, 0xE9 becomes C3 A9, and 0x80 (U+20AC) becomes E2 82 AC.
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

// Valid UTF-8 is returned as is; anything else is converted from Windows-1252 as a whole. ASCII
// text comes out unchanged either way.
std::string EnsureUtf8(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

// Keeps at most maxBytes bytes, fewer when that limit falls inside a sequence.
std::string CutUtf8Bytes(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, Utf8Boundary(text, maxBytes)));
}

// Each step takes one byte plus the continuation bytes after it, so a character counts once
// however many bytes it has. A maxCharacters of zero gives an empty string.
std::string CutUtf8Characters(std::string_view text, size_t maxCharacters) {
    size_t i = 0;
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
    // Text that already fits is returned above. Otherwise three bytes are held back for the
    // ellipsis; with maxBytes 10, the text is cut to at most 7 bytes before the ellipsis is
    // appended.
    std::string cut = CutUtf8Bytes(text, maxBytes - kEllipsis.size());
    cut += kEllipsis;
    return cut;
}

// Unlike EnsureUtf8, this decides line by line, so valid UTF-8 lines survive next to lines that
// get converted from Windows-1252.
std::string EnsureUtf8Lines(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // The end includes the LF, so each line carries its own break and the result keeps the
        // original line endings.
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

// The program runs up to and including the first ".EXE", found without regard to case, with every
// double quote removed. Without ".EXE", the whole line is the program and there are no parameters.
TCommandLine SplitCommandLine(const std::string& line) {
    const size_t pos = ToUpperAscii(line).find(".EXE");
    if (pos == std::string::npos) return {line, {}};
    TCommandLine result;
    for (char c : line.substr(0, pos + 4))
        if (c != '"') result.Program += c;
    // pos + 4 is the byte after ".EXE", usually a closing quote or a blank; it is skipped, and the
    // rest is trimmed into the parameters. For example, "\"C:\\a b\\x.exe\" -q" gives program C:\a
    // b\x.exe and parameters -q.
    if (pos + 5 < line.size())
        result.Parameters = TrimBlanks(std::string_view(line).substr(pos + 5));
    return result;
}

// Splits in the manner of a POSIX shell. Blanks separate words, and single quotes keep everything
// literally. Inside double quotes a backslash escapes only backslash, quote, dollar, backtick and
// newline. Outside quotes a backslash escapes any following character.
std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        // A blank ends a word only if one was begun, so runs of blanks give no empty words. inWord
        // is checked rather than word.empty() so that '' or "" still yields an empty argument.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            // A quote with no closing partner throws with the whole line in the message; no words
            // are returned.
            if (close == std::string::npos)
                throw std::runtime_error("Unterminated single quote in command line: " + line);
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
                    // A backslash-newline pair is a line continuation and adds nothing to the
                    // word.
                    if (line[i + 1] != '\n') word += line[i + 1];
                    i += 2;
                    continue;
                }
                // Any other backslash inside double quotes stays literal, so "a\b" gives a\b.
                word += line[i++];
            }
            if (!closed)
                throw std::runtime_error("Unterminated double quote in command line: " + line);
        } else if (c == '\\') {
            inWord = true;
            if (i + 1 < n) {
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

// Appends blanks until the width measured by the host reaches width, and returns text already that
// wide unchanged.
std::string PadToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    while (host.TextWidth(result) < width) {
        const int before = host.TextWidth(result);
        result += ' ';
        if (host.TextWidth(result) <= before) break; // a blank that takes no room: give up
    }
    return result;
}

// May return an empty string when even one character is too wide.
std::string CutToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    while (!result.empty() && host.TextWidth(result) > width)
        result.resize(Utf8Boundary(result, result.size() - 1));
    return result;
}

// Text exactly at width goes to CutToWidth, which returns it unchanged.
std::string FitToWidth(const THost& host, const std::string& text, int width) {
    return host.TextWidth(text) < width ? PadToWidth(host, text, width)
                                        : CutToWidth(host, text, width);
}

} // namespace qm
