// Plain text: splitting at a separator or into lines, trimming, joining with CR LF, and
// letter case of A-Z only (the protocols' keywords and the stored files' names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The part before the first separator; the whole text when it does not occur.
std::string SplitBefore(const std::string& text, const std::string& separator);
// The part after the first separator; empty when it does not occur.
std::string SplitAfter(const std::string& text, const std::string& separator);

// Letter case of A-Z only; other bytes are left alone.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// Blanks and control characters (bytes up to 0x20) removed at both ends.
std::string TrimBlanks(std::string_view text);
// The lines of a text split at LF, each without its CR; a last line without a line end counts.
std::vector<std::string> SplitLines(std::string_view text, bool keepEmpty = true);
// Calls onLine with each line of text, read in place, without its line end (LF or CR LF);
// a last line without a line end is a line too.
template <class F> void ForEachLine(std::string_view text, F&& onLine) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        onLine(line);
        start = end + 1;
    }
}
// The lines joined with CR LF; the last one ends with CR LF too unless endLast is false.
std::string JoinLines(const std::vector<std::string>& lines, bool endLast = true);

} // namespace qm
