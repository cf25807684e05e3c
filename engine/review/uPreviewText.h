// The texts a preview window makes from its message: the file name Save proposes, the
// text file Save writes, and the quoted text of a reply.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The subject after its last ':' (all of it when there is none), with each of " * . / < >
// and backslash made a blank and the outer blanks removed: "Re: Invoice 3/4 <copy>" ->
// "Invoice 3 4  copy"; bidirectional controls are then shown as marks ("<U+202E>").
std::string ProposedSaveName(std::string_view subject);

// The message as a text file: From, To and Subject lines, a rule of 70 '-', an empty line,
// then the body as shown. Line ends are '\n'.
std::string PreviewTextFile(std::string_view from, std::string_view to, std::string_view subject,
                            std::string_view body);

// The text of a reply: a line break in front and every line begun with "> ". CR LF and CR
// line ends become '\n'.
std::string QuoteReply(std::string_view text);

} // namespace qm
