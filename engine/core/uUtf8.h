// UTF-8 text: checking it, reading Windows-1252 as UTF-8, cutting it without splitting a
// character, and showing the bidirectional controls that would reorder what follows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Windows-1252 bytes as UTF-8; the five unassigned bytes map to the C1 controls.
std::string Windows1252ToUtf8(std::string_view text);
// Text as it is when it is valid UTF-8, else read as Windows-1252.
std::string EnsureUtf8(std::string_view text);
// EnsureUtf8 line by line (lines end at LF): a file with one Latin-1 line keeps its UTF-8
// lines byte for byte, and only the lines that are not UTF-8 are read as Windows-1252.
std::string EnsureUtf8Lines(std::string_view text);

// The longest start of text that fits in maxBytes bytes without ending inside a UTF-8
// sequence; text that fits is returned whole.
std::string CutUtf8Bytes(std::string_view text, size_t maxBytes);
// The first maxCharacters characters of text; a character is a lead byte with the
// continuation bytes that follow it.
std::string CutUtf8Characters(std::string_view text, size_t maxCharacters);
// Text of at most maxBytes bytes (maxBytes >= 3): longer text is cut, never inside a UTF-8
// sequence, and ends with "…" to show that it was cut.
std::string CutWithEllipsis(std::string_view text, size_t maxBytes);

// text (UTF-8) with every bidirectional control shown as "<U+202E>": the embeddings and
// overrides U+202A-U+202E, the isolates U+2066-U+2069 and the marks U+200E, U+200F and
// U+061C. Shown raw they reorder what follows, so that "invoice<U+202E>fdp.sh" reads as
// "invoicehs.pdf". Everything else is left as it is.
std::string MarkBidiControls(std::string_view text);

} // namespace qm
