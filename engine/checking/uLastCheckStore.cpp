// Reading and writing the last-check list of each mailbox.
#include "checking/uLastCheckStore.h"

#include "config/uConfiguration.h"
#include "core/uFiles.h"
#include "core/uText.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace qm {
namespace {

// The first line of every list file; ParseLastCheck refuses a file whose first line differs, so a
// change to the layout needs a new text here.
constexpr std::string_view kMagic = "Quillmarsh last check 1";
// Eight texts, the size, the priority and one field of seven flag digits; FormatLastCheck writes
// exactly this many tab-separated fields per item.
constexpr size_t kFieldCount = 11;

// Fields are separated by tabs and items by line ends; a backslash escapes those three.
void AppendEscaped(std::string& out, std::string_view text) {
    // A carriage return is escaped too, so no written field holds a raw tab, CR or LF; Fields and
    // NextLine can then split on those bytes alone. Example: a subject "a<TAB>b" is written as
    // "a\tb".
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// Reverses AppendEscaped; it throws on a trailing lone backslash or on any escape letter other
// than t, n, r or a second backslash, such as "\x".
std::string Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) throw std::runtime_error("a field ends in a lone backslash");
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            throw std::runtime_error("a field holds an unknown escape");
        }
    }
    return out;
}

template <class T> T Number(std::string_view text, T low, T high, const char* what) {
    T value{};
    // std::from_chars takes no sign for unsigned types, no leading "+" and no spaces, and reports
    // an error when the digits overflow T.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits within [low, high]: "12a" fails on end, "" on empty, "70000"
    // as a port fails on high.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        throw std::runtime_error(std::string("the ") + what + " is not a valid number");
    return value;
}

// Splits one line into its tab-separated fields.
std::vector<std::string_view> Fields(std::string_view line) {
    // An empty line gives one empty field and a trailing tab adds an empty last field, so
    // "a<TAB>b<TAB>" gives three fields.
    std::vector<std::string_view> fields;
    for (;;) {
        size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// The next line of bytes (without its LF); throws when there is none.
std::string_view NextLine(std::string_view& bytes) {
    // Only LF ends a line and no CR is stripped; a last line without its LF counts as missing, so
    // a file cut in mid-line is rejected.
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) throw std::runtime_error("the file is cut short");
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    return line;
}

// The same text serves as the file's mailbox line and as the key LastCheckPath hashes, so both
// change together.
void AppendIdentity(std::string& out, const TMailboxIdentity& identity) {
    AppendEscaped(out, identity.Server);
    out += '\t';
    out += std::to_string(identity.Port);
    out += '\t';
    AppendEscaped(out, identity.Login);
    out += '\n';
}

void Notice(TConfiguration& config, const TAccountItem& account, const std::string& text) {
    config.Env.Host.ShowBalloon("Quillmarsh", account.Name + ": " + text, 15, TBalloonIcon::Info);
}

} // namespace

TMailboxIdentity IdentityOf(const TAccountItem& account) {
    // Only the server is lowercased: "Mail.Example" and "mail.example" give one identity and one
    // file, while logins differing in case give two.
    return {ToLowerAscii(account.Server), account.Port, account.Login};
}

std::string LastCheckPath(const TConfiguration& config, const TMailboxIdentity& identity) {
    std::string key;
    // The key is the full identity line, LF included, so the hash covers server, port and login
    // together.
    AppendIdentity(key, identity);
    // FNV-1a: a stable name across builds (std::hash is not); the file itself names its
    // mailbox, so a clash of names is caught when it is read.
    uint64_t hash = 14695981039346656037ull;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // "LastCheck_" (10), 16 hex digits and ".dat" (4) take 30 characters plus the terminator,
    // within the 40 of the buffer.
    char name[40];
    std::snprintf(name, sizeof name, "LastCheck_%016llx.dat",
                  static_cast<unsigned long long>(hash));
    // The name is appended to DataFolder as is, with no separator added.
    return config.Env.Folders.DataFolder + name;
}

std::string LastCheckKey(const TMailItem& item) {
    // The form of the keys in SaveLastCheck's leaveOut set, matched per item by FormatLastCheck.
    return item.UID + '\n' + item.MsgID;
}

std::string FormatLastCheck(const TMailboxIdentity& identity, const TMailItems& mail,
                            const std::unordered_set<std::string>& leaveOut) {
    std::string out;
    out += kMagic;
    out += '\n';
    AppendIdentity(out, identity);
    // The count line comes before the items, so it is worked out first: each item whose key is in
    // leaveOut takes one off. Both loops must skip the same items, or ParseLastCheck finds the
    // count and the lines disagree.
    size_t count = mail.Count();
    if (!leaveOut.empty())
        for (const TMailItem& item : mail)
            count -= leaveOut.contains(LastCheckKey(item));
    out += std::to_string(count);
    out += '\n';
    for (const TMailItem& item : mail) {
        if (!leaveOut.empty() && leaveOut.contains(LastCheckKey(item))) continue;
        // This order of the eight texts is the order of the texts array in ParseLastCheck; each is
        // followed by a tab.
        for (const std::string* text :
             {&item.UID, &item.MsgID, &item.From, &item.To, &item.FromAddress, &item.ReplyTo,
              &item.Subject, &item.Date}) {
            AppendEscaped(out, *text);
            out += '\t';
        }
        out += std::to_string(item.Size);
        out += '\t';
        out += std::to_string(item.Priority);
        out += '\t';
        // One digit per flag, in the order ParseLastCheck's targets array reads them back; New and
        // MsgNum are not written.
        for (bool flag : {item.Ignored, item.Attachment, item.Viewed, item.OnAllowList,
                          item.Important, item.Spam, item.Protected})
            out += flag ? '1' : '0';
        out += '\n';
    }
    return out;
}

TMailItems ParseLastCheck(std::string_view bytes, const TMailboxIdentity& identity) {
    // Checked before anything is parsed, so an oversized file is refused whole.
    if (bytes.size() > kMaxLastCheckBytes) throw std::runtime_error("the file is too large");
    if (NextLine(bytes) != kMagic) throw std::runtime_error("the file is not a last-check list");
    std::vector<std::string_view> who = Fields(NextLine(bytes));
    if (who.size() != 3) throw std::runtime_error("the mailbox line is damaged");
    TMailboxIdentity found{Unescaped(who[0]), Number<int32_t>(who[1], 0, 65535, "port"),
                           Unescaped(who[2])};
    // Compared exactly, so the server in the file must be in the lowercase form IdentityOf makes;
    // a hash clash between two mailboxes ends here.
    if (found != identity) throw std::runtime_error("the file belongs to another mailbox");
    const size_t count = Number<size_t>(NextLine(bytes), 0, kMaxLastCheckItems, "item count");
    TMailItems items;
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string_view> fields = Fields(NextLine(bytes));
        if (fields.size() != kFieldCount)
            throw std::runtime_error("item " + std::to_string(i + 1) + " is damaged");
        TMailItem& item = items.Add();
        // A read-back item has no message number on the server yet, so it is marked -1.
        item.MsgNum = -1;
        std::string* texts[] = {&item.UID,         &item.MsgID,   &item.From,    &item.To,
                                &item.FromAddress, &item.ReplyTo, &item.Subject, &item.Date};
        for (size_t f = 0; f < 8; ++f)
            *texts[f] = Unescaped(fields[f]);
        item.Size = Number<int32_t>(fields[8], 0, INT32_MAX, "size");
        item.Priority = Number<uint8_t>(fields[9], 0, 5, "priority");
        std::string_view flags = fields[10];
        // Exactly seven characters, each "0" or "1"; "0101" or "01x0100" fails.
        if (flags.size() != 7 || flags.find_first_not_of("01") != std::string_view::npos)
            throw std::runtime_error("item " + std::to_string(i + 1) + " has damaged flags");
        bool* targets[] = {&item.Ignored,   &item.Attachment, &item.Viewed,   &item.OnAllowList,
                           &item.Important, &item.Spam,       &item.Protected};
        for (size_t f = 0; f < 7; ++f)
            *targets[f] = flags[f] == '1';
    }
    // Lines beyond the stated count make the file damaged, so a count smaller than the items held
    // is caught as well.
    if (!bytes.empty()) throw std::runtime_error("the file goes on after its last item");
    return items;
}

bool LoadLastCheck(TConfiguration& config, TAccountItem& account) {
    if (account.LastCheckLoaded) return false;
    // Set before any outcome, so a missing or damaged file is tried once per process and not again
    // on each check.
    account.LastCheckLoaded = true;
    // What this process already holds is newer than any file.
    if (account.Mail.Count() > 0 || !account.LastMsgIDs.empty()) return false;
    const TMailboxIdentity identity = IdentityOf(account);
    const std::string path = LastCheckPath(config, identity);
    std::string content;
    TMailItems items;
    try {
        // The stamp is taken before the read; SaveLastCheck compares it to tell whether another
        // process wrote the file since.
        account.LastCheckStamp = StampOf(path);
        // A false return is left without a notice; the account then just gets a full check.
        if (!ReadFile(path, content, kMaxLastCheckBytes)) return false;
        items = ParseLastCheck(content, identity);
    } catch (const std::exception& error) {
        Notice(config, account,
               "the list of the last check (" + path + ") was ignored: " + error.what() +
                   "; this check fetches every header");
        return false;
    }
    // The last identifiers are the MsgID of each loaded item, the same day-count-and-Message-ID
    // form RetrieveMessage compares its New flag against.
    account.LastMsgIDs.reserve(items.Count());
    for (const TMailItem& item : items)
        account.LastMsgIDs.insert(item.MsgID);
    account.Mail = std::move(items);
    // A hash of the bytes as read; SaveLastCheck skips its write when its formatted content hashes
    // the same and the stamp is unchanged.
    account.LastCheckSavedHash = std::hash<std::string>{}(content);
    account.LastCheckSavedPath = path;
    return true;
}

void SaveLastCheck(TConfiguration& config, TAccountItem& account,
                   const std::unordered_set<std::string>& leaveOut) {
    const TMailboxIdentity identity = IdentityOf(account);
    const std::string path = LastCheckPath(config, identity);
    const std::string content = FormatLastCheck(identity, account.Mail, leaveOut);
    // std::hash of the whole content stands for the content in the skip test below.
    const size_t hash = std::hash<std::string>{}(content);
    // An unchanged mailbox is not written again: each write syncs the file to disk. A file
    // another process wrote since is written all the same: this check is the newer one.
    if (path == account.LastCheckSavedPath && hash == account.LastCheckSavedHash &&
        StampOf(path) == account.LastCheckStamp)
        return;
    try {
        WriteFileAtomic(path, content);
        // The stamp, hash and path are updated only after a successful write; after a failure the
        // old values stay, so the next save tries again.
        account.LastCheckStamp = StampOf(path);
        account.LastCheckSavedHash = hash;
        account.LastCheckSavedPath = path;
        account.LastCheckLoaded = true; // what the file holds is what this process holds
    } catch (const std::exception& error) {
        Notice(config, account,
               "the list of this check could not be kept: " + std::string(error.what()));
    }
}

} // namespace qm
