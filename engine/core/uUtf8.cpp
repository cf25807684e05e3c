// UTF-8 text: checking, converting from Windows-1252, cutting, marking bidi controls.
#include "core/uUtf8.h"

#include <cstdint>
#include <cstdio>

namespace qm {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the UTF-8 text cut back so that it does not end inside a sequence.
size_t Utf8Boundary(std::string_view text, size_t length) {
    // Backs length up until text[length], the first byte left out, is not a continuation byte. For
    // "a" followed by C3 A9, a length of 2 points at A9 and becomes 1, giving "a".
    if (length >= text.size()) return text.size();
    while (length > 0 && IsContinuation(text[length]))
        --length;
    return length;
}

} // namespace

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
        // C0 and C1 could only start overlong two-byte forms, and F5 to FF only code points above
        // U+10FFFF, so these lead bytes fail at once, as does a stray continuation byte.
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
        // A sequence cut off by the end of text is invalid.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Rejects forms the lead byte alone cannot rule out. E0 80 80 decodes to 0, which is below
        // 0x800. ED A0 80 decodes to 0xD800, a surrogate.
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
        // Only 0x80 to 0x9F go through the table. Bytes from 0xA0 up are their own code point, so
        // 0xE9 becomes C3 A9.
        if (c >= 0x80 && c <= 0x9F) code = kHigh[c - 0x80];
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

std::string EnsureUtf8(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

// Each line keeps its LF, so the converted lines join back into the input's layout. A text that is
// valid as a whole is copied without being split.
std::string EnsureUtf8Lines(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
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

std::string CutUtf8Bytes(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, Utf8Boundary(text, maxBytes)));
}

std::string CutUtf8Characters(std::string_view text, size_t maxCharacters) {
    size_t i = 0;
    // Counts one character per lead byte and skips the continuation bytes after it, so no
    // character is split. A text with fewer characters is returned whole.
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
    // maxBytes of at least 3 leaves room for the three-byte ellipsis: 10 bytes cut to 8 keep 5
    // bytes, then the ellipsis.
    std::string cut = CutUtf8Bytes(text, maxBytes - kEllipsis.size());
    cut += kEllipsis;
    return cut;
}

std::string MarkBidiControls(std::string_view text) {
    // Every one of them starts with 0xD8 (U+061C) or 0xE2 (the rest): most text has neither.
    if (text.find_first_of("\xD8\xE2") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        if (byte == 0xD8 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x9C) {
            code = 0x061C;
        } else if (byte == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            // Rebuilds the code point of a three-byte sequence led by E2: E2 80 AE gives 0x2000 |
            // (0 << 6) | 0x2E = 0x202E.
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
        // "<U+202E>" is eight characters plus the terminating zero, which fits in the ten bytes.
        char mark[10];
        std::snprintf(mark, sizeof mark, "<U+%04X>", code);
        out += mark;
        // Skips the rest of the sequence just marked; the loop's own increment passes its first
        // byte.
        i += code == 0x061C ? 1 : 2;
    }
    return out;
}

} // namespace qm
