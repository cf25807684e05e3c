// What a preview shows of a message: header lines, reply address, body text and the parts
// list with names and kinds, decoded from the message text with GMime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Kinds of part names; the number chooses the icon and whether a part may be opened.
enum class TPartKind : int {
    Other = 0,
    Text = 1,
    WebPage = 2,
    Picture = 3,
    Archive = 4,
    Program = 5,
    Script = 6, // scripts and other executable content
    Message = 7,
    Sound = 8,
    Video = 9,
};

// The kind of a part's name, by its extension in lower case ("Body" and "Text" are text).
TPartKind PartKind(std::string_view name);

// How many leading decoded bytes of each part the parts list keeps.
constexpr size_t kPartHeadBytes = 4096;

// One entry of the parts list.
struct TMessagePart {
    std::string Name; // file name, or "Body", "Text", "Message.htm" for text parts
    TPartKind Kind = TPartKind::Other;
    std::string ContentType; // media type, lower case ("application/pdf")
    int64_t Size = 0;        // decoded bytes
    bool IsText = false;     // a text part rather than an attachment
    std::string Head;        // the first kPartHeadBytes decoded bytes, to judge the content by
};

struct TMessageContent {
    // Header lines, UTF-8; empty when the message lacks the field.
    std::string From;
    std::string To;
    std::string Cc;
    std::string Date; // local date and time
    std::string Subject;
    std::string XMailer;
    std::string ReplyAddress; // first Reply-To address, else the From address
    std::string BodyText;
    // Every leaf part in order (containers left out); the window lists them when HasParts.
    std::vector<TMessagePart> Parts;
    bool HasParts = false; // two or more parts
};

// Decodes a whole message. With headersOnly (the message was fetched with TOP) only the
// header is decoded and the body is the text after the first empty line, undecoded.
// Never throws on malformed mail: what cannot be decoded is shown as it stands.
TMessageContent DecodeMessage(std::string_view raw, bool headersOnly = false);

// The decoded bytes of entry index (0-based) of Parts: text parts as UTF-8, attachments as
// their bytes, an attached message as its text. Throws std::out_of_range for no such entry.
std::string DecodedPart(std::string_view raw, size_t index);

// A message parsed once for a preview window: what DecodeMessage gives, and each part as
// DecodedPart gives it without parsing the message again (a large message takes tens of
// milliseconds to parse). It keeps the text, which its parts refer to rather than copy.
// One thread at a time may use it.
class TParsedMessage {
public:
    explicit TParsedMessage(std::shared_ptr<const std::string> raw, bool headersOnly = false);
    ~TParsedMessage();
    TParsedMessage(const TParsedMessage&) = delete;
    TParsedMessage& operator=(const TParsedMessage&) = delete;

    // The message as received or stored.
    const std::string& Raw() const { return *Raw_; }
    const std::shared_ptr<const std::string>& SharedRaw() const { return Raw_; }
    const TMessageContent& Content() const { return Content_; }
    // As DecodedPart(Raw(), index).
    std::string Part(size_t index) const;

private:
    struct TTree;
    std::shared_ptr<const std::string> Raw_;
    std::unique_ptr<TTree> Tree_;
    TMessageContent Content_;
};

} // namespace qm
