// Text taken from mail, made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace qm::cli {

// text with every control character made visible, so that a subject or a name cannot move
// the cursor, clear the screen or retitle the terminal: C0 characters and DEL in caret
// notation ("^[" for ESC, "^G" for BEL, "^?" for DEL), C1 characters (U+0080-U+009F, which
// some terminals obey as ESC sequences) as "<U+009B>", and the bidirectional controls, which
// reorder what follows them, as "<U+202E>". Everything else is left as it is.
std::string VisibleText(std::string_view text);

// The same for text of several lines (a message body, a notice): line feeds and tabs stay,
// CR LF ends a line as LF does; every other control character is made visible.
std::string VisibleLines(std::string_view text);

} // namespace qm::cli
