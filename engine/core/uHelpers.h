// Small stateless text helpers shared by the engine: splitting, encoding, command lines,
// switch readers, fitting text to a pixel width, temporary file names, colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class THost;

// Text

// The part before the first separator; the whole text when it does not occur.
std::string SplitBefore(const std::string& text, const std::string& separator);
// The part after the first separator; empty when it does not occur.
std::string SplitAfter(const std::string& text, const std::string& separator);
// Removes every empty line: CR LF CR LF, CR CR and LF LF collapse until none is left.
std::string CollapseBlankLines(const std::string& text);
// Every byte of text found in chars becomes replacement.
std::string ReplaceChars(const std::string& text, std::string_view chars, char replacement);
// Every byte of text found in chars becomes "%" and two upper-case hex digits.
std::string PercentEncode(const std::string& text, std::string_view chars);
// Position (from 0) of value in list, or -1.
int IndexOfInt(const std::vector<int32_t>& list, int32_t value);

// Letter case of A-Z only; other bytes are left alone.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// text (UTF-8) with every bidirectional control shown as "<U+202E>": the embeddings and
// overrides U+202A-U+202E, the isolates U+2066-U+2069 and the marks U+200E, U+200F and
// U+061C. Shown raw they reorder what follows, so that "invoice<U+202E>fdp.sh" reads as
// "invoicehs.pdf". Everything else is left as it is.
std::string MarkBidiControls(std::string_view text);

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

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Windows-1252 bytes as UTF-8; the five unassigned bytes map to the C1 controls.
std::string Windows1252ToUtf8(std::string_view text);
// Text as it is when it is valid UTF-8, else read as Windows-1252.
std::string EnsureUtf8(std::string_view text);
// The longest start of text that fits in maxBytes bytes without ending inside a UTF-8
// sequence; text that fits is returned whole.
std::string CutUtf8Bytes(std::string_view text, size_t maxBytes);
// The first maxCharacters characters of text; a character is a lead byte with the
// continuation bytes that follow it.
std::string CutUtf8Characters(std::string_view text, size_t maxCharacters);
// Text of at most maxBytes bytes (maxBytes >= 3): longer text is cut, never inside a UTF-8
// sequence, and ends with "…" to show that it was cut.
std::string CutWithEllipsis(std::string_view text, size_t maxBytes);
// EnsureUtf8 line by line (lines end at LF): a file with one Latin-1 line keeps its UTF-8
// lines byte for byte, and only the lines that are not UTF-8 are read as Windows-1252.
std::string EnsureUtf8Lines(std::string_view text);

// Command lines

struct TCommandLine {
    std::string Program;
    std::string Parameters;
};
// Windows-style split at the first ".EXE" (any case): the program up to and including it,
// quotes removed; the parameters from the second character after it, trimmed. Without
// ".EXE" the whole line is the program.
TCommandLine SplitCommandLine(const std::string& line);
// Shell-style words: blanks separate; '...' is literal; "..." allows \" \\ \$ \` escapes;
// a backslash outside quotes escapes the next character. No expansion of any kind.
// Throws std::runtime_error on an unterminated quote.
std::vector<std::string> SplitArguments(const std::string& line);
// Replaces %NAME% by the value of the environment variable NAME (unknown names stay as
// they are); the result is cut to 255 bytes, never inside a UTF-8 sequence.
std::string ExpandEnvironment(const std::string& text);

// Program command line: args excludes the program name; positions count from 1. A switch
// begins with "/" or "-"; its name ends at the first ":", its value follows it.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name);
// The position of the first such switch after position after; 0 when there is none.
int NextSwitch(const std::vector<std::string>& args, const std::string& name, int after);
// The text after the first ":" of the argument at index; empty when out of range.
std::string SwitchValue(const std::vector<std::string>& args, int index);
// The k-th argument beginning neither with "/" nor with "-"; empty when there are fewer.
std::string PlainArgument(const std::vector<std::string>& args, int k);

// Fitting text to a width in pixels, measured by the host's notice font.
std::string PadToWidth(const THost& host, const std::string& text, int width);
std::string CutToWidth(const THost& host, const std::string& text, int width);
std::string FitToWidth(const THost& host, const std::string& text, int width);

// Files

// The system temporary folder ($TMPDIR, else /tmp), ending with '/'.
std::string TempFolder();
// A path in the temporary folder for name that no file occupies yet: the name itself, else
// the name with 1, 2, ... inserted before its extension. Only the part after the last '/'
// is used. The caller still creates the file exclusively: another process may take it first.
std::string TempFileName(const std::string& name);

// Colours (0x00BBGGRR)

// Each of red, green and blue times level/255, plus 20, capped at 255.
uint32_t TintColor(uint32_t color, int level);

// Whether the kernel's routing table has a default route: some network is up.
bool HasDefaultRoute();

} // namespace qm
