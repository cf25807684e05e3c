// Plain text: splitting, trimming, joining and A-Z letter case.
#include "core/uText.h"

namespace qm {

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string SplitBefore(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    return pos == std::string::npos ? text : text.substr(0, pos);
}

std::string SplitAfter(const std::string& text, const std::string& separator) {
    size_t pos = text.find(separator);
    // Adding separator.size() skips the whole separator: "a:b:c" split after ":" gives "b:c".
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

bool SameTextAscii(std::string_view a, std::string_view b) {
    // ASCII case folding maps each byte to one byte, so texts of different lengths can never
    // match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string TrimBlanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    // The unsigned cast makes bytes from 0x80 up (UTF-8 lead and continuation bytes) count as
    // text; as signed chars they would be negative and be trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> SplitLines(std::string_view text, bool keepEmpty) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) {
        // With keepEmpty false only empty lines are dropped; a line of blanks is kept.
        if (keepEmpty || !line.empty()) lines.emplace_back(line);
    });
    return lines;
}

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
    // Only the final CR LF is removed; a single empty line with endLast false gives an empty text.
    if (!endLast && !text.empty()) text.resize(text.size() - 2);
    return text;
}

} // namespace qm
