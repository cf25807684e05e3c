// The mail client hand-over: mailto: links, xdg-email arguments, and the client's command.
#include "shell/uMailClient.h"

#include "core/uCommandSplit.h"
#include "core/uText.h"
#include "notify/uMailInfo.h"

namespace qm {
namespace {

bool NeedsEncoding(unsigned char c) {
    return c < 0x20 || c >= 0x7F ||
           std::string_view(" \"%&=?#").find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendEncoded(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    if (!NeedsEncoding(c)) {
        out += static_cast<char>(c);
        return;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The length of the UTF-8 character that starts at text[i] (1 for a stray byte).
size_t CharacterLength(std::string_view text, size_t i) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80 &&
           (static_cast<unsigned char>(text[i]) & 0xC0) == 0xC0 && n < 4)
        ++n;
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field name with its percent escapes decoded and in lower case: "%74O" is "to".
std::string FieldName(std::string_view name) {
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 &&
            HexValue(name[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            i += 2;
        } else {
            decoded += name[i];
        }
    }
    return ToLowerAscii(decoded);
}

} // namespace

std::string SafeMailtoLink(std::string_view link) {
    constexpr std::string_view kScheme = "mailto:";
    if (link.size() < kScheme.size() || ToLowerAscii(link.substr(0, kScheme.size())) != kScheme)
        return std::string(link);
    link.remove_prefix(kScheme.size());
    link = link.substr(0, link.find('#'));
    const size_t question = link.find('?');
    std::string safe = "mailto:" + std::string(link.substr(0, question));
    if (question == std::string_view::npos) return safe;
    std::string_view fields = link.substr(question + 1);
    char separator = '?';
    while (!fields.empty()) {
        const size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name = FieldName(field.substr(0, equals));
        if (name != "to" && name != "cc" && name != "subject" && name != "body") continue;
        safe += separator + name + "=" + std::string(field.substr(equals + 1));
        separator = '&';
    }
    return safe;
}

std::string MailtoEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        AppendEncoded(out, static_cast<unsigned char>(c));
    return out;
}

std::string MailtoLink(const std::string& address, const std::string& subject,
                       const std::string& body) {
    // The address is always encoded: a reply address out of a message must not be able to add
    // fields of its own ("?attach=...") to the link.
    std::string link = "mailto:" + MailtoEncode(address);
    if (subject.empty() && body.empty()) return link;
    link += "?subject=" + MailtoEncode(subject);
    if (body.empty()) return link;
    link += "&body=";
    // Whole characters only, so the link never ends inside an escape or a UTF-8 sequence.
    std::string piece;
    for (size_t i = 0; i < body.size();) {
        const size_t n = CharacterLength(body, i);
        piece = MailtoEncode(std::string_view(body).substr(i, n));
        if (link.size() + piece.size() > kMaxMailtoLength) break;
        link += piece;
        i += n;
    }
    return link;
}

std::vector<std::string> XdgEmailArguments(const std::string& address, const std::string& subject,
                                           const std::string& body,
                                           const std::vector<std::string>& attachments) {
    std::vector<std::string> arguments = {"--utf8"};
    if (!subject.empty()) arguments.insert(arguments.end(), {"--subject", subject});
    if (!body.empty()) arguments.insert(arguments.end(), {"--body", body});
    for (const std::string& file : attachments)
        arguments.insert(arguments.end(), {"--attach", file});
    // As a link, so that an address can never be read as an option.
    if (!address.empty()) arguments.push_back(MailtoLink(address, "", ""));
    return arguments;
}

std::string ClientCommandLine(const TConfiguration& config, TAccountId id) {
    if (const TAccountItem* account = config.Accounts.Find(id)) {
        const std::string own = TrimBlanks(account->MailProgram);
        if (!own.empty()) return own;
    }
    return TrimBlanks(config.Options.Program);
}

TProgramLaunch SplitClientCommand(const std::string& line) {
    TProgramLaunch launch;
    if (ToUpperAscii(line).find(".EXE") != std::string::npos) {
        const TCommandLine split = SplitCommandLine(line);
        launch.Program = split.Program;
        launch.Arguments = SplitArguments(split.Parameters);
        return launch;
    }
    std::vector<std::string> words = SplitArguments(line);
    if (words.empty()) return launch;
    launch.Program = words.front();
    launch.Arguments.assign(words.begin() + 1, words.end());
    return launch;
}

TAccountId ShortcutAccount(const TConfiguration& config, bool reviewPageShown, int shownAccount) {
    if (reviewPageShown) return config.FindIdAt(shownAccount);
    for (const TAccountItem& account : config.Accounts)
        if (CountNew(account) > 0) return account.Id;
    return kNoAccount;
}

std::string ReplySubject(const std::string& subject) {
    // A subject already marked as a reply ("RE:", "Re[2]:", any case) is kept as it is.
    if (subject.size() >= 3) {
        const char r = subject[0], e = subject[1], mark = subject[2];
        if ((r == 'R' || r == 'r') && (e == 'E' || e == 'e') && (mark == ':' || mark == '['))
            return subject;
    }
    return "Re: " + subject;
}

} // namespace qm
