// Reading a message's header lines into the fields of the current message (GMime does the
// RFC 2047 words and address lists), and splitting fetched text into header and body.
#pragma once

#include "core/uMessage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// The most octets of a header text shown in the message list (the line limit of RFC 5322
// section 2.1.1); longer texts are cut there and marked. Filtering reads the whole text.
constexpr size_t kMaxDisplayField = 998;

// Fills the parsed fields of message from message.Headers; Headers and Body stay as they
// are. Malformed input yields whatever can be read; every text it sets is valid UTF-8.
void ParseHeaders(TCurrentMessage& message);

// The text of an unstructured field (a subject) with its RFC 2047 encoded words decoded, as
// the message list, the preview and file names show it; always valid UTF-8.
std::string DecodeHeaderText(const std::string& raw);

// The mailboxes of an address-list field value; a group stands for its members. Fragments
// that a comma in an unquoted name splits off are dropped when a real address is present.
std::vector<TAddress> ParseAddressList(std::string_view raw);

// The filed priority (0 highest .. 4 lowest) of a Priority and an X-Priority value; the
// X-Priority value counts only when the Priority value is empty.
int ParsePriority(const std::string& priority, const std::string& xPriority);

// Splits fetched message text into header lines and body lines. With getBody and an empty
// line in the text, the lines before it are the header and those after it the body;
// otherwise every non-empty line is a header line. Accepts CR LF and LF line ends.
std::pair<std::vector<std::string>, std::vector<std::string>>
SplitMessageText(const std::string& text, bool getBody);

} // namespace qm
