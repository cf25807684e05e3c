// Decoding a message for the preview with GMime: headers (RFC 2047), the MIME tree
// (RFC 2045/2046) flattened to its leaf parts, file names (RFC 2231) and charsets to UTF-8.
#include "review/uMessageContent.h"

#include "checking/uHeaderParser.h"

#include "core/uDateTime.h"
#include "core/uGMime.h"
#include "core/uText.h"
#include "core/uUtf8.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

namespace qm {
namespace {

// Nesting deeper than this is not followed: such parts stay in the raw text only, and a
// hostile message cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// A byte array that shows the caller's text without copying it: the memory stream reads
// data and len only (the public fields of GByteArray) and never writes where it does not own
// the array. The fields are emptied again before the array is freed.
struct TBorrowedBytes {
    GByteArray* Array;
    explicit TBorrowedBytes(std::string_view text) : Array(g_byte_array_new()) {
        Array->data = reinterpret_cast<guint8*>(const_cast<char*>(text.data()));
        Array->len = static_cast<guint>(text.size());
    }
    ~TBorrowedBytes() {
        Array->data = nullptr;
        Array->len = 0;
        g_byte_array_free(Array, TRUE);
    }
    TBorrowedBytes(const TBorrowedBytes&) = delete;
    TBorrowedBytes& operator=(const TBorrowedBytes&) = delete;
};

// A parsed message over the caller's text, which must outlive it; the parts refer to that
// text rather than holding copies. Members end in reverse order: the message first.
struct TParsed {
    explicit TParsed(std::string_view raw) : Bytes(raw) {}
    TBorrowedBytes Bytes;
    TGPtr<GMimeMessage> Message;
};

// Messages are bounded far below 4 GB by the download's limit; a larger text is not parsed.
void Parse(std::string_view raw, TParsed& parsed) {
    LenientMimeOptions();
    if (raw.size() > G_MAXUINT) return;
    TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(parsed.Bytes.Array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // Parts refer to the stream rather than copying their content.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    parsed.Message.reset(g_mime_parser_construct_message(parser.get(), LenientMimeOptions()));
}

// A leaf of the MIME tree with what the parts list and the body text need of it.
struct TLeaf {
    GMimeObject* Object;
    bool IsText;
};

bool IsAttachment(GMimeObject* object) {
    if (!GMIME_IS_PART(object)) return true; // an attached message
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type || !g_mime_content_type_is_type(type, "text", "*")) return true;
    if (g_mime_part_get_filename(GMIME_PART(object))) return true;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

void CollectLeaves(GMimeObject* object, int depth, std::vector<TLeaf>& leaves) {
    if (!object || depth > kMaxDepth) return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            CollectLeaves(g_mime_multipart_get_part(multipart, i), depth + 1, leaves);
        return;
    }
    if (GMIME_IS_PART(object) || GMIME_IS_MESSAGE_PART(object))
        leaves.push_back({object, !IsAttachment(object)});
}

std::vector<TLeaf> Leaves(GMimeMessage* message) {
    std::vector<TLeaf> leaves;
    if (message) CollectLeaves(g_mime_message_get_mime_part(message), 0, leaves);
    return leaves;
}

std::string MediaType(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return GMIME_IS_MESSAGE_PART(object) ? "message/rfc822" : "text/plain";
    TGChars mime(g_mime_content_type_get_mime_type(type));
    return mime ? ToLowerAscii(EnsureUtf8(mime.get())) : std::string();
}

// Decoded content written to stream: a part's transfer encoding undone, an attached message
// as its text.
void WriteContent(GMimeObject* object, GMimeStream* stream) {
    if (GMIME_IS_PART(object)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
            g_mime_data_wrapper_write_to_stream(content, stream);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream);
    }
}

// The bytes of a part that has no transfer encoding, within the parser's buffer.
bool UnencodedContent(GMimeObject* object, std::string_view& bytes) {
    if (!GMIME_IS_PART(object)) return false;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (!content) return false;
    switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        break;
    default:
        return false;
    }
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source || !GMIME_IS_STREAM_MEM(source)) return false;
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(source));
    if (!array || g_mime_stream_reset(source) != 0) return false;
    const gint64 start = g_mime_stream_tell(source);
    const gint64 length = g_mime_stream_length(source);
    if (start < 0 || length < 0 || static_cast<guint64>(start + length) > array->len) return false;
    bytes = std::string_view(reinterpret_cast<const char*>(array->data) + start,
                             static_cast<size_t>(length));
    return true;
}

// Decodes a part's content and hands it to use; the bytes live until use returns.
// With buffer, the decoding goes there (emptied first), so that one buffer serves every part.
template <class F> void WithContent(GMimeObject* object, F&& use, GByteArray* buffer = nullptr) {
    // Content without a transfer encoding is read where the parser left it, not copied.
    if (std::string_view bytes; UnencodedContent(object, bytes)) {
        use(bytes);
        return;
    }
    TGPtr<GMimeStream> stream;
    if (buffer) {
        g_byte_array_set_size(buffer, 0);
        stream.reset(g_mime_stream_mem_new_with_byte_array(buffer));
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    } else {
        stream.reset(g_mime_stream_mem_new());
    }
    WriteContent(object, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    use(bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data), bytes->len)
              : std::string_view());
}

std::string ContentBytes(GMimeObject* object) {
    std::string content;
    WithContent(object, [&content](std::string_view bytes) { content = bytes; });
    return content;
}

// Bytes in charset as UTF-8: without a charset, or in one iconv does not know, or not
// valid in the one named, they are read as UTF-8 when they form it, else as Windows-1252.
std::string ToUtf8(std::string_view bytes, const char* charset) {
    if (charset && *charset) {
        const char* name = g_mime_charset_iconv_name(charset);
        if (!name) name = charset;
        // UTF-8 and its ASCII subset need no conversion when they are what they claim.
        if ((g_ascii_strcasecmp(name, "UTF-8") == 0 || g_ascii_strcasecmp(name, "US-ASCII") == 0) &&
            IsValidUtf8(bytes))
            return std::string(bytes);
        gsize written = 0;
        GError* error = nullptr;
        TGChars converted(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", name,
                                    nullptr, &written, &error));
        if (error) g_error_free(error);
        if (converted) return std::string(converted.get(), written);
    }
    return EnsureUtf8(bytes);
}

const char* Charset(GMimeObject* object) {
    return g_mime_object_get_content_type_parameter(object, "charset");
}

std::string TextOf(GMimeObject* object) {
    std::string text;
    WithContent(object, [&](std::string_view bytes) { text = ToUtf8(bytes, Charset(object)); });
    return text;
}

// A part's decoded size and first bytes, and with text its content as UTF-8, from one
// decoding; only one part's content is held at a time.
void Describe(GMimeObject* object, TMessagePart& part, std::string* text, GByteArray* buffer) {
    WithContent(
        object,
        [&](std::string_view bytes) {
            part.Size = static_cast<int64_t>(bytes.size());
            part.Head = std::string(bytes.substr(0, kPartHeadBytes));
            if (text) *text = ToUtf8(bytes, Charset(object));
        },
        buffer);
}

std::string FileName(GMimeObject* object) {
    if (GMIME_IS_PART(object))
        if (const char* name = g_mime_part_get_filename(GMIME_PART(object)))
            return EnsureUtf8(name);
    return {};
}

std::string EntryName(const TLeaf& leaf, size_t position, const std::string& mediaType) {
    if (leaf.IsText) {
        if (mediaType == "text/html") return "Message.htm";
        return position == 0 ? "Body" : "Text";
    }
    std::string name = FileName(leaf.Object);
    if (!name.empty()) return name;
    // A nameless attachment still needs a name to be listed, opened and saved.
    if (GMIME_IS_MESSAGE_PART(leaf.Object)) return "Message.eml";
    return "Attachment " + std::to_string(position + 1);
}

std::string AddressText(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return {};
    TGChars text(internet_address_list_to_string(list, nullptr, FALSE));
    return text ? EnsureUtf8(text.get()) : std::string();
}

// The first mailbox address of list (groups stand for their members), or empty.
std::string FirstAddress(InternetAddressList* list, int depth = 0) {
    if (!list) return {};
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            if (addr && *addr) return EnsureUtf8(addr);
        } else if (INTERNET_ADDRESS_IS_GROUP(address) && depth == 0) {
            std::string member = FirstAddress(
                internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), 1);
            if (!member.empty()) return member;
        }
    }
    return {};
}

void DecodeHeader(GMimeMessage* message, TMessageContent& content) {
    if (!message) return;
    content.From = AddressText(g_mime_message_get_from(message));
    content.To = AddressText(g_mime_message_get_to(message));
    content.Cc = AddressText(g_mime_message_get_cc(message));
    // The subject is decoded as the message list decodes it, from the field's raw text.
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    if (GMimeHeader* subject =
            headers ? g_mime_header_list_get_header(headers, "Subject") : nullptr) {
        std::string raw;
        for (const char* c = g_mime_header_get_raw_value(subject); c && *c; ++c)
            if (*c != '\r' && *c != '\n') raw += *c; // unfolded
        content.Subject = DecodeHeaderText(TrimBlanks(raw));
    }
    if (GDateTime* date = g_mime_message_get_date(message))
        content.Date = FormatDateTime(
            UtcUnixToLocalDays(static_cast<std::time_t>(g_date_time_to_unix(date))), false);
    if (const char* mailer = g_mime_object_get_header(GMIME_OBJECT(message), "X-Mailer"))
        content.XMailer = TrimBlanks(EnsureUtf8(mailer));
    content.ReplyAddress = FirstAddress(g_mime_message_get_reply_to(message));
    if (content.ReplyAddress.empty())
        content.ReplyAddress = FirstAddress(g_mime_message_get_from(message));
}

// The text after the first empty line; empty when there is none.
std::string TextAfterHeader(std::string_view raw) {
    size_t crlf = raw.find("\r\n\r\n");
    size_t lf = raw.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf))
        return EnsureUtf8Lines(raw.substr(crlf + 4));
    if (lf != std::string_view::npos) return EnsureUtf8Lines(raw.substr(lf + 2));
    return {};
}

void AppendText(std::string& body, const std::string& text) {
    if (!body.empty() && body.back() != '\n' && !text.empty()) body += "\r\n";
    body += text;
}

// What the window shows of a message: its header lines, and its body and parts from leaves.
TMessageContent DescribeMessage(std::string_view raw, GMimeMessage* message,
                                const std::vector<TLeaf>& leaves, bool headersOnly) {
    TMessageContent content;
    DecodeHeader(message, content);
    if (headersOnly) {
        // Only the start of the body was fetched: its MIME structure is incomplete.
        content.BodyText = TextAfterHeader(raw);
        return content;
    }
    // The texts of the first two parts make the body; each part is decoded once.
    std::string texts[2];
    const std::unique_ptr<GByteArray, void (*)(GByteArray*)> buffer(
        g_byte_array_new(), [](GByteArray* array) { g_byte_array_free(array, TRUE); });
    content.Parts.reserve(leaves.size());
    for (size_t i = 0; i < leaves.size(); ++i) {
        TMessagePart part;
        part.ContentType = MediaType(leaves[i].Object);
        part.IsText = leaves[i].IsText;
        part.Name = EntryName(leaves[i], i, part.ContentType);
        part.Kind = PartKind(part.Name);
        Describe(leaves[i].Object, part, i < 2 && part.IsText ? &texts[i] : nullptr, buffer.get());
        content.Parts.push_back(std::move(part));
    }
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (leaves.size() < 2) {
        if (leaves.empty()) {
            // Nothing the decoder understood: the text after the header as it stands.
            if (!top) content.BodyText = TextAfterHeader(raw);
        } else if (leaves[0].IsText) {
            content.BodyText = std::move(texts[0]);
        } else {
            content.BodyText = "Attachment: [" + content.Parts[0].Name + "]";
        }
        return content;
    }
    content.HasParts = true;
    if (leaves[0].IsText)
        content.BodyText = std::move(texts[0]);
    else
        content.BodyText = "\r\nAttachment: " + content.Parts[0].ContentType;
    if (leaves[1].IsText) AppendText(content.BodyText, texts[1]);
    return content;
}

std::string PartOf(const std::vector<TLeaf>& leaves, size_t index) {
    if (index >= leaves.size())
        throw std::out_of_range("The message has no part " + std::to_string(index + 1) + ".");
    return leaves[index].IsText ? TextOf(leaves[index].Object) : ContentBytes(leaves[index].Object);
}

} // namespace

TPartKind PartKind(std::string_view name) {
    if (name == "Body" || name == "Text") return TPartKind::Text;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return TPartKind::Other;
    const std::string extension = ToLowerAscii(name.substr(dot));
    static const std::array<std::pair<TPartKind, std::vector<std::string_view>>, 9> kKinds = {{
        {TPartKind::Text, {".txt"}},
        {TPartKind::WebPage, {".htm", ".html", ".url"}},
        {TPartKind::Picture, {".jpg", ".gif", ".bmp", ".jpeg", ".png"}},
        {TPartKind::Archive, {".zip", ".rar", ".ace", ".cab"}},
        {TPartKind::Program, {".exe", ".com"}},
        {TPartKind::Script,
         {".pif", ".vbs", ".bat", ".cmd", ".scr", ".shs", ".js", ".dll", ".lnk", ".chm"}},
        {TPartKind::Message, {".eml", ".msg"}},
        {TPartKind::Sound, {".mp3", ".wav", ".wma"}},
        {TPartKind::Video, {".avi", ".mpg", ".mpeg", ".mov", ".wmv"}},
    }};
    for (const auto& [kind, extensions] : kKinds)
        for (std::string_view known : extensions)
            if (extension == known) return kind;
    return TPartKind::Other;
}

TMessageContent DecodeMessage(std::string_view raw, bool headersOnly) {
    TParsed parsed(raw);
    Parse(raw, parsed);
    return DescribeMessage(raw, parsed.Message.get(),
                           headersOnly ? std::vector<TLeaf>() : Leaves(parsed.Message.get()),
                           headersOnly);
}

std::string DecodedPart(std::string_view raw, size_t index) {
    TParsed parsed(raw);
    Parse(raw, parsed);
    return PartOf(Leaves(parsed.Message.get()), index);
}

// The parsed message and its leaves, kept for the parts.
struct TParsedMessage::TTree {
    explicit TTree(std::string_view raw) : Parsed(raw) {}
    TParsed Parsed;
    std::vector<TLeaf> Leaves;
};

TParsedMessage::TParsedMessage(std::shared_ptr<const std::string> raw, bool headersOnly)
    : Raw_(raw ? std::move(raw) : std::make_shared<const std::string>()),
      Tree_(std::make_unique<TTree>(*Raw_)) {
    Parse(*Raw_, Tree_->Parsed);
    Tree_->Leaves = Leaves(Tree_->Parsed.Message.get());
    Content_ = DescribeMessage(*Raw_, Tree_->Parsed.Message.get(),
                               headersOnly ? std::vector<TLeaf>() : Tree_->Leaves, headersOnly);
}

TParsedMessage::~TParsedMessage() = default;

std::string TParsedMessage::Part(size_t index) const {
    return PartOf(Tree_->Leaves, index);
}

} // namespace qm
