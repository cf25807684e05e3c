// Reading a message's header lines into the fields of the current message. Field lines are
// unfolded here; GMime decodes RFC 2047 encoded words and address lists.
#include "checking/uHeaderParser.h"

#include "core/uDateTime.h"
#include "core/uGMime.h"
#include "core/uText.h"
#include "core/uUtf8.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qm {

namespace {

using TAddressListPtr = TGPtr<InternetAddressList>;

// The field name of a header line (text before the colon, trailing blanks allowed as in
// RFC 5322 section 4.5.3), or empty when the line is not a field line.
std::string FieldName(const std::string& line, size_t& colon) {
    colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    size_t end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end == 0) return {};
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= 32 || c >= 127) return {};
    }
    return ToLowerAscii(std::string_view(line).substr(0, end));
}

// Unfolded values by lower-case field name; the first occurrence of a field wins.
std::map<std::string, std::string> CollectFields(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> fields;
    std::string* current = nullptr; // value of the field the continuation lines belong to
    for (std::string line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // RFC 5322 section 2.2.3: unfolding removes the line break, keeps the blank.
            if (current) *current += line;
            continue;
        }
        size_t colon;
        std::string name = FieldName(line, colon);
        if (name.empty()) {
            current = nullptr;
            continue;
        }
        auto [it, inserted] = fields.try_emplace(name, line.substr(colon + 1));
        current = inserted ? &it->second : nullptr;
    }
    for (auto& [name, value] : fields) {
        for (char& c : value)
            if (c == '\0') c = ' '; // GMime reads C strings
        value = TrimBlanks(value);
    }
    return fields;
}

std::string Field(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// The length of the RFC 2047 encoded word at the start of text ("=?charset?e?text?="), or 0.
size_t EncodedWordLength(std::string_view text) {
    if (text.substr(0, 2) != "=?") return 0;
    int marks = 0; // question marks after "=?": the charset's end, then the encoding's
    for (size_t i = 2; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c == 0x7F) return 0; // an encoded word holds no blank
        if (c != '?') continue;
        if (marks == 2 && i + 1 < text.size() && text[i + 1] == '=') return i + 2;
        if (marks < 2) ++marks;
    }
    return 0;
}

// The parts of an encoded word: its charset, its encoding letter and its encoded text.
struct TEncodedWord {
    std::string_view Charset, Encoding, Text;
};

// The parts of the encoded word that is exactly word ("=?charset?e?text?="), if it is one;
// a language suffix (RFC 2231 "*lang") stays with the charset.
std::optional<TEncodedWord> SplitEncodedWord(std::string_view word) {
    if (word.size() < 8 || !word.starts_with("=?") || !word.ends_with("?=")) return {};
    const std::string_view inner = word.substr(2, word.size() - 4);
    const size_t first = inner.find('?');
    if (first == std::string_view::npos || first == 0) return {};
    const size_t second = inner.find('?', first + 1);
    if (second != first + 2) return {};
    return TEncodedWord{inner.substr(0, first), inner.substr(first + 1, 1),
                        inner.substr(second + 1)};
}

// The text with every run of adjacent base64 encoded words in one charset made one encoded
// word. Encoders split a long text into several words, each padded on its own and often
// cutting a character in two; GMime joins such a run's texts before decoding them and then
// stops at the first word's padding, losing the rest or leaving half a character (which
// then shows the whole field raw). A single word of any length decodes as it should.
std::string JoinBase64Words(const std::string& raw) {
    if (raw.find("=?") == std::string::npos) return raw;
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const size_t length = EncodedWordLength(std::string_view(raw).substr(i));
        const auto word =
            length ? SplitEncodedWord(std::string_view(raw).substr(i, length)) : std::nullopt;
        if (!word || (word->Encoding != "B" && word->Encoding != "b")) {
            out += raw[i++];
            continue;
        }
        // The run: words of the same charset and encoding with only blanks between them.
        std::vector<std::string_view> texts{word->Text};
        size_t end = i + length;
        while (true) {
            size_t next = end;
            while (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t'))
                ++next;
            const size_t nextLength = EncodedWordLength(std::string_view(raw).substr(next));
            if (next == end || nextLength == 0) break;
            const auto following = SplitEncodedWord(std::string_view(raw).substr(next, nextLength));
            if (!following || ToLowerAscii(following->Charset) != ToLowerAscii(word->Charset) ||
                ToLowerAscii(following->Encoding) != ToLowerAscii(word->Encoding))
                break;
            texts.push_back(following->Text);
            end = next + nextLength;
        }
        if (texts.size() == 1) {
            out.append(raw, i, end - i);
            i = end;
            continue;
        }
        std::string bytes;
        for (std::string_view text : texts) {
            gsize size = 0;
            const std::string copy(text);
            std::unique_ptr<guchar, TGFree> decoded(g_base64_decode(copy.c_str(), &size));
            if (decoded) bytes.append(reinterpret_cast<const char*>(decoded.get()), size);
        }
        TGChars encoded(
            g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
        out += "=?";
        out += word->Charset;
        out += "?B?";
        out += encoded ? encoded.get() : "";
        out += "?=";
        i = end;
    }
    return out;
}

} // namespace

std::string DecodeHeaderText(const std::string& raw) {
    if (raw.empty()) return {};
    const std::string joined = JoinBase64Words(raw);
    TGChars decoded(g_mime_utils_header_decode_text(LenientMimeOptions(), joined.c_str()));
    if (!decoded) return EnsureUtf8(raw);
    std::string text = decoded.get();
    return IsValidUtf8(text) ? text : EnsureUtf8(raw);
}

namespace {

void AppendAddresses(InternetAddressList* list, std::vector<TAddress>& out, int depth = 0) {
    if (!list) return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            TAddress entry;
            if (const char* name = internet_address_get_name(address))
                entry.Name = EnsureUtf8(name);
            if (const char* addr =
                    internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))
                entry.Address = EnsureUtf8(addr);
            out.push_back(std::move(entry));
        } else if (INTERNET_ADDRESS_IS_GROUP(address) && depth == 0) {
            // A group stands for its members (RFC 5322 section 3.4).
            AppendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                            out, depth + 1);
        }
    }
}

// The end of the run of encoded words that starts a word at position i (blanks between
// them belong to the run), or 0. A run that goes on as an address ("=?...?=@host") is none.
size_t EncodedWordRunEnd(const std::string& raw, size_t i) {
    if (i > 0 && std::string_view(" \t,;:").find(raw[i - 1]) == std::string_view::npos) return 0;
    size_t length = EncodedWordLength(std::string_view(raw).substr(i));
    if (length == 0) return 0;
    size_t end = i + length;
    while (true) {
        size_t next = end;
        while (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t'))
            ++next;
        if (next == end) break;
        length = EncodedWordLength(std::string_view(raw).substr(next));
        if (length == 0) break;
        end = next + length;
    }
    if (end < raw.size() && (raw[end] == '@' || raw[end] == '.')) return 0;
    return end;
}

// Puts every run of encoded words in a phrase into a quoted string. Encoders that break
// RFC 2047 section 5(3) leave commas, brackets and colons in a word, which would otherwise
// split the list or hide the address; GMime decodes encoded words in quoted strings as well.
std::string QuoteEncodedWords(const std::string& raw) {
    std::string text;
    text.reserve(raw.size() + 16);
    bool quoted = false, angle = false;
    int comment = 0;
    for (size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (quoted || comment > 0) {
            if (c == '\\' && i + 1 < raw.size()) {
                text.append(raw, i, 2);
                i += 2;
                continue;
            }
            if (quoted && c == '"') quoted = false;
            if (!quoted && c == '(') ++comment;
            if (!quoted && c == ')') --comment;
        } else if (angle) {
            if (c == '>') angle = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (c == '<') {
            angle = true;
        } else if (const size_t end = EncodedWordRunEnd(raw, i)) {
            text += '"';
            for (size_t k = i; k < end; ++k) {
                if (raw[k] == '"' || raw[k] == '\\') text += '\\';
                text += raw[k];
            }
            text += '"';
            i = end;
            continue;
        }
        text += c;
        ++i;
    }
    return text;
}

// GMime's date reader guesses where a date is odd (a zone glued to the time is dropped, a
// time without seconds reads as midnight), so dates are read by the strict reader here.
double ParseDate(const std::string& raw) {
    std::time_t utc = 0;
    if (!ParseMailDate(raw, utc)) return 0;
    return UtcUnixToLocalDays(utc);
}

} // namespace

std::vector<TAddress> ParseAddressList(std::string_view raw) {
    std::vector<TAddress> addresses;
    if (raw.empty()) return addresses;
    TAddressListPtr list(internet_address_list_parse(
        LenientMimeOptions(), QuoteEncodedWords(JoinBase64Words(std::string(raw))).c_str()));
    AppendAddresses(list.get(), addresses);
    // A comma in an unquoted name ("Müller, Hans <hans@example.org>") splits off a bare word
    // that is no address: when an address in angle brackets is present, it wins over such
    // fragments without a domain.
    const auto fragment = [](const TAddress& address) {
        return address.Name.empty() && address.Address.find('@') == std::string::npos;
    };
    if (raw.find('<') != std::string::npos &&
        std::any_of(addresses.begin(), addresses.end(),
                    [&](const TAddress& address) { return !fragment(address); }))
        std::erase_if(addresses, fragment);
    return addresses;
}

int ParsePriority(const std::string& priority, const std::string& xPriority) {
    const std::string value = ToLowerAscii(TrimBlanks(priority).empty() ? xPriority : priority);
    // RFC 2156 "non-urgent" is low priority, though it contains "urgent".
    if (value.find("non-urgent") != std::string::npos) return 3;
    if (value.find("urgent") != std::string::npos) return 1;
    if (value.find("non-priority") != std::string::npos) return 3;
    const std::string word = SplitBefore(SplitBefore(TrimBlanks(value), " "), "\t");
    long long number = 3;
    const char* first = word.data();
    if (!word.empty() && word[0] == '+') ++first;
    const char* last = word.data() + word.size();
    auto result = std::from_chars(first, last, number);
    if (word.empty() || result.ec != std::errc() || result.ptr != last) number = 3;
    const long long filed = number - 1;
    if (filed == -1) return 2;
    // Out-of-range numbers are kept to the five levels there are.
    return static_cast<int>(std::clamp(filed, 0LL, 4LL));
}

void ParseHeaders(TCurrentMessage& message) {
    std::vector<std::string> headers = std::move(message.Headers);
    std::vector<std::string> body = std::move(message.Body);
    message.Clear();
    message.Headers = std::move(headers);
    message.Body = std::move(body);

    const auto fields = CollectFields(message.Headers);

    message.ContentType = EnsureUtf8(Field(fields, "content-type"));
    message.RawSubject = EnsureUtf8(Field(fields, "subject"));
    message.Subject = DecodeHeaderText(Field(fields, "subject"));

    const std::string rawFrom = Field(fields, "from");
    message.RawFrom = EnsureUtf8(rawFrom);
    std::vector<TAddress> from = ParseAddressList(rawFrom);
    if (!from.empty())
        message.From = std::move(from.front());
    else
        message.From.Name = DecodeHeaderText(rawFrom); // no address: keep the text for display

    message.MsgId = EnsureUtf8(Field(fields, "message-id"));
    message.Recipients = ParseAddressList(Field(fields, "to"));
    message.CCList = ParseAddressList(Field(fields, "cc"));
    message.ReplyTo = ParseAddressList(Field(fields, "reply-to"));

    const std::string rawDate = Field(fields, "date");
    message.RawDate = EnsureUtf8(rawDate);
    message.Date = ParseDate(rawDate);

    message.Priority = ParsePriority(Field(fields, "priority"), Field(fields, "x-priority"));
}

std::pair<std::vector<std::string>, std::vector<std::string>>
SplitMessageText(const std::string& text, bool getBody) {
    std::vector<std::string> lines = SplitLines(text);
    std::vector<std::string> headers, body;
    size_t split = lines.size();
    if (getBody) {
        // An empty line that follows a line break; a text that merely starts with one
        // does not hold an empty line.
        for (size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].empty()) {
                split = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < split; ++i)
        if (!lines[i].empty()) headers.push_back(std::move(lines[i]));
    for (size_t i = split + 1; i < lines.size(); ++i)
        body.push_back(std::move(lines[i]));
    return {std::move(headers), std::move(body)};
}

} // namespace qm
