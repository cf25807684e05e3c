// Reading a message's header lines into the fields of the current message. Field lines are
// unfolded here; GMime decodes RFC 2047 encoded words, address lists and RFC 5322 dates.
#include "checking/uHeaderParser.h"

#include "core/uDateTime.h"
#include "core/uHelpers.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <stdexcept>

namespace qm {

namespace {

struct TGObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TGFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct TDateTimeUnref {
    void operator()(GDateTime* value) const { g_date_time_unref(value); }
};
using TAddressListPtr = std::unique_ptr<InternetAddressList, TGObjectUnref>;
using TGCharPtr = std::unique_ptr<char, TGFree>;
using TDateTimePtr = std::unique_ptr<GDateTime, TDateTimeUnref>;

// GMime is initialised once per process; the lenient parser options live as long.
GMimeParserOptions* LenientOptions() {
    static GMimeParserOptions* const options = [] {
        g_mime_init();
        GMimeParserOptions* created = g_mime_parser_options_new();
        if (!created) throw std::runtime_error("Cannot set up the mail header parser.");
        g_mime_parser_options_set_address_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(created, TRUE);
        // 8-bit bytes outside encoded words: UTF-8 when they form it, else Windows-1252.
        const char* charsets[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(created, charsets);
        return created;
    }();
    return options;
}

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

std::string DecodeText(const std::string& raw) {
    if (raw.empty()) return {};
    TGCharPtr decoded(g_mime_utils_header_decode_text(LenientOptions(), raw.c_str()));
    if (!decoded) return EnsureUtf8(raw);
    std::string text = decoded.get();
    return IsValidUtf8(text) ? text : EnsureUtf8(raw);
}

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

std::vector<TAddress> ParseAddressList(const std::string& raw) {
    std::vector<TAddress> addresses;
    if (raw.empty()) return addresses;
    TAddressListPtr list(internet_address_list_parse(LenientOptions(), raw.c_str()));
    AppendAddresses(list.get(), addresses);
    return addresses;
}

double ParseDate(const std::string& raw) {
    if (raw.empty()) return 0;
    TDateTimePtr date(g_mime_utils_header_decode_date(raw.c_str()));
    if (!date) return 0;
    return UtcUnixToLocalDays(static_cast<std::time_t>(g_date_time_to_unix(date.get())));
}

} // namespace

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
    message.Subject = DecodeText(Field(fields, "subject"));

    const std::string rawFrom = Field(fields, "from");
    message.RawFrom = EnsureUtf8(rawFrom);
    std::vector<TAddress> from = ParseAddressList(rawFrom);
    if (!from.empty())
        message.From = std::move(from.front());
    else
        message.From.Name = DecodeText(rawFrom); // no address: keep the text for display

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
