// Account sections of the options file, junk index files, and deleting and moving accounts.
#include "config/uAccountStore.h"

#include "config/uConfiguration.h"
#include "config/uConnection.h"
#include "config/uOptions.h"
#include "config/uPasswordEncoding.h"
#include "config/uSeenCache.h"
#include "core/uFiles.h"
#include "core/uIniFile.h"
#include "core/uText.h"
#include "core/uUtf8.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

namespace qm {

namespace {

// Each junk record starts with four fields of this size (sender, subject, recipient, file name),
// each a length byte and up to 255 bytes of text, so the strings fill bytes 0 to 1023.
constexpr size_t kShortStringSize = 256;
// The date follows the four strings: 8 bytes, little-endian, holding the bits of a double, at
// bytes 1024 to 1031.
constexpr size_t kDateOffset = 1024;
// The size is 2 little-endian bytes at 1032 and 1033; the record is padded to kJunkRecordSize
// (1040) bytes.
constexpr size_t kSizeOffset = 1032;

// Options-file sections are numbered by position from 1, so the account shown third reads and
// writes "Account3".
std::string SectionName(int n) {
    return "Account" + std::to_string(n);
}

// The older form "host:port" of Server: split at the first ":" when something follows it.
// A value with more than one ":" is a bare IPv6 address and stays whole.
void SplitServerPort(TAccountItem& account) {
    // Example: "host:995" splits into Server "host" and Port 995; "host:" and "host" stay whole.
    size_t colon = account.Server.find(':');
    if (colon == std::string::npos || colon + 1 == account.Server.size()) return;
    // A second colon, as in "::1", marks an IPv6 address, so neither Server nor Port is touched.
    if (account.Server.find(':', colon + 1) != std::string::npos) return;
    int32_t port = 0;
    // Text after the colon that is not an integer falls back to port 110.
    if (!ParseIniInteger(std::string_view(account.Server).substr(colon + 1), port)) port = 110;
    account.Port = port;
    account.Server.resize(colon);
}

// Sections written before connection security existed: TLS on the TLS ports, else STARTTLS
// required, so that whoever strips STARTTLS from the greeting gets no password.
int32_t IncomingSecurityByPort(const TAccountItem& account) {
    // Only port 995 gives 3 (TLS); any other port, 110 among them, gives 2, STARTTLS required.
    return account.Port == 995 ? 3 : 2;
}
int32_t OutgoingSecurityByPort(const TAccountItem& account) {
    // Only port 465 gives 3; any other SMTP port gives 2.
    return account.SMTPPort == 465 ? 3 : 2;
}

// A key of an account section, the account field it holds and the value a missing key
// gives. A default that is a function depends on other keys and is read after them.
// Passwords are held in clear and stored with the password encoding.
struct TAccountKey {
    const char* Key;
    // The member pointer chooses which ini reader and writer handle the key. The Default
    // alternative must match it (const char* for strings, bool for flags, an integer or a function
    // for integers), or std::get throws.
    std::variant<std::string TAccountItem::*, int32_t TAccountItem::*, bool TAccountItem::*> Field;
    std::variant<const char*, int32_t, bool, int32_t (*)(const TAccountItem&)> Default;
    bool Password = false;
};

// Section Account<n> in file order; JunkIndex, written only when set, follows them.
const TAccountKey kAccountKeys[] = {
    {"Name", &TAccountItem::Name, "NoName"},
    {"Server", &TAccountItem::Server, ""},
    {"SMTPServer", &TAccountItem::SMTPServer, ""},
    {"Port", &TAccountItem::Port, 110},
    {"SMTPPort", &TAccountItem::SMTPPort, 25},
    {"Protocol", &TAccountItem::Protocol, "POP3"},
    {"Login", &TAccountItem::Login, ""},
    {"Password", &TAccountItem::Password, "", true},
    {"MailProgram", &TAccountItem::MailProgram, ""},
    {"Sound", &TAccountItem::Sound, ""},
    {"Color", &TAccountItem::Color, ""},
    {"Enabled", &TAccountItem::Enabled, true},
    {"Interval", &TAccountItem::Interval, 2},
    {"Security", &TAccountItem::Security, &IncomingSecurityByPort},
    {"SMTPSecurity", &TAccountItem::SMTPSecurity, &OutgoingSecurityByPort},
    {"SMTPAuth", &TAccountItem::SMTPAuth, 0},
    {"SMTPLogin", &TAccountItem::SMTPLogin, ""},
    {"SMTPPassword", &TAccountItem::SMTPPassword, "", true},
    {"CertPin", &TAccountItem::CertPin, ""},
    {"SMTPCertPin", &TAccountItem::SMTPCertPin, ""},
};

// True for Security and SMTPSecurity, whose defaults read the ports and so must be read in the
// second pass of ReadAccount.
bool HasDerivedDefault(const TAccountKey& key) {
    return std::holds_alternative<int32_t (*)(const TAccountItem&)>(key.Default);
}

void ReadAccountKey(const TIniFile& ini, const std::string& section, const TAccountKey& key,
                    TAccountItem& account) {
    if (auto* field = std::get_if<std::string TAccountItem::*>(&key.Field)) {
        const std::string value =
            ini.ReadString(section, key.Key, std::get<const char*>(key.Default));
        // Only the two password keys are decoded. A missing key gives the table's default text
        // undecoded.
        account.*(*field) = key.Password ? DecodePassword(value) : value;
    } else if (auto* flag = std::get_if<bool TAccountItem::*>(&key.Field)) {
        account.*(*flag) = ini.ReadBool(section, key.Key, std::get<bool>(key.Default));
    } else {
        // A derived default is computed from the fields already read into account. The key's own
        // stored value still wins when the key is present.
        const int32_t fallback =
            HasDerivedDefault(key)
                ? std::get<int32_t (*)(const TAccountItem&)>(key.Default)(account)
                : std::get<int32_t>(key.Default);
        account.*std::get<int32_t TAccountItem::*>(key.Field) =
            ini.ReadInteger(section, key.Key, fallback);
    }
}

// Reads in two passes over kAccountKeys so the port-based security defaults see the final ports.
void ReadAccount(const TIniFile& ini, int n, TAccountItem& account) {
    const std::string section = SectionName(n);
    for (const TAccountKey& key : kAccountKeys)
        if (!HasDerivedDefault(key)) ReadAccountKey(ini, section, key, account);
    // The ports are settled, the older "host:port" form included, before the security
    // defaults look at them.
    SplitServerPort(account);
    for (const TAccountKey& key : kAccountKeys)
        if (HasDerivedDefault(key)) ReadAccountKey(ini, section, key, account);
    if (ini.ValueExists(section, "JunkIndex"))
        account.JunkIndexName = SafeFileName(ini.ReadString(section, "JunkIndex", ""));

    // Run-time state is emptied, since a reload reads settings only. LoadViewed fills the viewed
    // list afterwards.
    account.ViewedMsgIDs.clear();
    account.Mail.Clear();
}

// Writes every key of kAccountKeys in table order. Passwords go through the password encoding, and
// JunkIndex is written only when JunkIndexName is set.
void WriteAccount(TIniFile& ini, int n, const TAccountItem& account) {
    const std::string section = SectionName(n);
    // Encode first: a password that cannot be stored stops the save before anything changes.
    std::vector<std::string> passwords;
    // EncodePassword can throw (for a password that is too long). Doing all encoding before the
    // first WriteString leaves the ini untouched on failure.
    for (const TAccountKey& key : kAccountKeys)
        if (key.Password)
            passwords.push_back(
                EncodePassword(account.*std::get<std::string TAccountItem::*>(key.Field)));
    // The iterator walks passwords in step with the second loop; both loops visit the password
    // keys in the same table order.
    auto password = passwords.begin();
    for (const TAccountKey& key : kAccountKeys) {
        if (auto* field = std::get_if<std::string TAccountItem::*>(&key.Field))
            ini.WriteString(section, key.Key, key.Password ? *password++ : account.*(*field));
        else if (auto* flag = std::get_if<bool TAccountItem::*>(&key.Field))
            ini.WriteBool(section, key.Key, account.*(*flag));
        else
            ini.WriteInteger(section, key.Key,
                             account.*std::get<int32_t TAccountItem::*>(key.Field));
    }
    // Only accounts that had to leave a shared index file carry the key.
    if (account.JunkIndexName.empty())
        ini.DeleteKey(section, "JunkIndex");
    else
        ini.WriteString(section, "JunkIndex", account.JunkIndexName);
}

// Rewrites the sections of accounts first..last and NumAccounts in one atomic replacement.
void SaveAccounts(TConfiguration& engine, int first, int last) {
    // The whole file is reloaded and rewritten, so sections and options other than the accounts
    // survive the save.
    const std::string path = engine.Env.Folders.OptionsFile();
    TIniFile ini;
    // Never replace a file that could not be read: its other sections would be lost.
    if (!ini.Load(path)) throw std::runtime_error(ini.Error() + "; the accounts were not saved");
    // Sections first..last are rewritten from memory. Positions map to accounts through IdAt, so
    // the numbers follow the current order.
    for (int n = first; n <= last; ++n)
        WriteAccount(ini, n, engine.Account(engine.IdAt(n)));
    ini.WriteInteger("Options", "NumAccounts", engine.AccountCount());
    // The data folder is made private only when one is configured; an empty DataFolder skips this
    // step.
    if (!engine.Env.Folders.DataFolder.empty()) EnsurePrivateFolder(engine.Env.Folders.DataFolder);
    ini.Save(path);
    // The in-memory count is updated only after Save returns. If the write throws,
    // Options.NumAccounts keeps its old value.
    engine.Options.NumAccounts = engine.AccountCount();
}

// A junk index file is far below this: 250,000 entries of 1040 bytes, decades of junk.
constexpr size_t kMaxJunkIndexBytes = 256 * 1024 * 1024;

// An account that was given its own file by GiveDistinctJunkIndexes uses JunkIndexName; any other
// uses its name through SafeFileName.
std::string IndexStem(const TAccountItem& account) {
    return account.JunkIndexName.empty() ? SafeFileName(account.Name) : account.JunkIndexName;
}

// Where the first account keeps the file, later accounts with the same file get numbered
// names that no account uses.
void GiveDistinctJunkIndexes(TConfiguration& engine) {
    // taken holds every stem in use, so a numbered name never takes a stem another account already
    // has.
    std::set<std::string> taken;
    for (const TAccountItem& account : engine.Accounts)
        taken.insert(IndexStem(account));
    std::set<std::string> used;
    for (TAccountItem& account : engine.Accounts) {
        const std::string stem = IndexStem(account);
        // The first account with a stem keeps it. Stems are compared exactly here, case included.
        if (used.insert(stem).second) continue;
        for (int k = 2;; ++k) {
            // Example: accounts "Mail", "Mail (2)", "Mail". The third finds "Mail (2)" taken and
            // becomes "Mail (3)".
            std::string numbered = stem + " (" + std::to_string(k) + ")";
            if (taken.count(numbered) || used.count(numbered)) continue;
            account.JunkIndexName = numbered;
            used.insert(numbered);
            break;
        }
    }
}

// The form in which two names are the same account name: file systems may ignore case, so
// case is folded (Unicode folding for UTF-8, else A-Z).
std::string NameKey(const std::string& name) {
    // SafeFileName runs before folding, so "a:b" and "AB" both become the key of "ab".
    const std::string safe = SafeFileName(name);
    if (!g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr))
        return ToUpperAscii(safe);
    // g_utf8_casefold returns a newly allocated string, freed with g_free after it is copied into
    // key.
    gchar* folded = g_utf8_casefold(safe.data(), static_cast<gssize>(safe.size()));
    std::string key(folded);
    g_free(folded);
    return key;
}

std::string ReadShortString(const char* field) {
    // The length byte is at most 255, so the read stays inside the field. Invalid UTF-8 is passed
    // through EnsureUtf8.
    auto length = static_cast<unsigned char>(field[0]);
    return EnsureUtf8(std::string_view(field + 1, length));
}

void WriteShortString(char* field, const std::string& text) {
    // Cutting to 255 bytes at a UTF-8 boundary keeps the length within one byte and the text
    // within its field.
    const std::string cut = CutUtf8Bytes(text, kShortStringSize - 1);
    field[0] = static_cast<char>(cut.size());
    std::copy(cut.begin(), cut.end(), field + 1);
}

TJunkEntry DecodeJunkRecord(const char* record) {
    TJunkEntry entry;
    entry.FromAddress = ReadShortString(record);
    entry.Subject = ReadShortString(record + kShortStringSize);
    entry.To = ReadShortString(record + 2 * kShortStringSize);
    entry.FileName = ReadShortString(record + 3 * kShortStringSize);
    uint64_t dateBits = 0;
    // The 8 date bytes are assembled from the highest address down, so byte 1024 is the least
    // significant.
    for (int i = 7; i >= 0; --i)
        dateBits = (dateBits << 8) |
                   static_cast<unsigned char>(record[kDateOffset + static_cast<size_t>(i)]);
    entry.Date = std::bit_cast<double>(dateBits);
    // A NaN or infinite date, from a damaged file, becomes 0.
    if (!std::isfinite(entry.Date)) entry.Date = 0;
    entry.Size = static_cast<uint16_t>(static_cast<unsigned char>(record[kSizeOffset]) |
                                       static_cast<unsigned char>(record[kSizeOffset + 1]) << 8);
    return entry;
}

void EncodeJunkRecord(const TJunkEntry& entry, char* record) {
    // The record is zero-filled first, so the unused bytes of each short string are always 0.
    std::fill_n(record, kJunkRecordSize, '\0');
    WriteShortString(record, entry.FromAddress);
    WriteShortString(record + kShortStringSize, entry.Subject);
    WriteShortString(record + 2 * kShortStringSize, entry.To);
    WriteShortString(record + 3 * kShortStringSize, entry.FileName);
    const auto dateBits = std::bit_cast<uint64_t>(entry.Date);
    for (size_t i = 0; i < 8; ++i)
        record[kDateOffset + i] = static_cast<char>((dateBits >> (8 * i)) & 0xFF);
    record[kSizeOffset] = static_cast<char>(entry.Size & 0xFF);
    record[kSizeOffset + 1] = static_cast<char>(entry.Size >> 8);
}

} // namespace

// Drops the characters rather than replacing them. Example: "a/b:c" gives "abc".
std::string SafeFileName(const std::string& s) {
    std::string safe;
    for (char c : s)
        if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) safe += c;
    return safe;
}

void CopyAccountSettings(TAccountItem& to, const TAccountItem& from) {
    // std::visit with a generic lambda copies string, integer and bool fields alike. A key added
    // to kAccountKeys is therefore copied, read and written with no other change.
    for (const TAccountKey& key : kAccountKeys)
        std::visit([&](auto field) { to.*field = from.*field; }, key.Field);
}

// Each field is listed by hand. UIDLSupported, ViewedMsgIDs and JunkIndexName come along, but the
// junk list and held mail do not.
TAccountItem AccountSettings(const TAccountItem& account) {
    TAccountItem copy;
    copy.Name = account.Name;
    copy.Server = account.Server;
    copy.SMTPServer = account.SMTPServer;
    copy.Port = account.Port;
    copy.SMTPPort = account.SMTPPort;
    copy.Protocol = account.Protocol;
    copy.Login = account.Login;
    copy.Password = account.Password;
    copy.Security = account.Security;
    copy.SMTPSecurity = account.SMTPSecurity;
    copy.SMTPAuth = account.SMTPAuth;
    copy.SMTPLogin = account.SMTPLogin;
    copy.SMTPPassword = account.SMTPPassword;
    copy.CertPin = account.CertPin;
    copy.SMTPCertPin = account.SMTPCertPin;
    copy.UIDLSupported = account.UIDLSupported;
    copy.ViewedMsgIDs = account.ViewedMsgIDs;
    copy.JunkIndexName = account.JunkIndexName;
    return copy;
}

TAccountItem NewAccountDefaults() {
    TAccountItem account;
    account.Name = "NoName";
    account.Port = 110;
    account.SMTPPort = 25;
    account.Protocol = "POP3";
    account.Enabled = true;
    account.Interval = 2;
    account.Security = 2; // STARTTLS required
    account.SMTPSecurity = 2;
    account.Color = "clRed";
    return account;
}

// Refused while a check or deletion runs, before anything is added.
TAccountItem& AddNewAccount(TConfiguration& engine) {
    engine.Env.Run.RefuseWhileRunning("add an account");
    TAccountItem& account = engine.Accounts.Add();
    // The Id given by Accounts.Add is saved and restored, because assigning NewAccountDefaults
    // replaces the whole item.
    const TAccountId id = account.Id;
    account = NewAccountDefaults();
    account.Id = id;
    return account;
}

void LoadAccounts(TConfiguration& engine) {
    engine.Env.Run.RefuseWhileRunning("read the accounts again");
    engine.Accounts.Clear();
    TIniFile ini;
    ini.Load(engine.Env.Folders.OptionsFile()); // unreadable: no accounts
    // The count is clamped into 0..kMaxAccounts. An unreadable file gives the default 0, so no
    // accounts; a value of -3 also gives 0.
    const int count = std::clamp(ini.ReadInteger("Options", "NumAccounts", 0), 0, kMaxAccounts);
    for (int n = 1; n <= count; ++n) {
        TAccountItem& account = engine.Accounts.Add();
        ReadAccount(ini, n, account);
        LoadViewed(engine, account.Id);
        BindProtocol(engine, account);
    }
    // Distinct files are assigned before any junk index is read, so each account loads the file it
    // will later write.
    GiveDistinctJunkIndexes(engine);
    for (int n = 1; n <= count; ++n)
        LoadJunkIndex(engine, engine.IdAt(n));
    // Stored as the clamped count actually loaded, not the raw value of the file.
    engine.Options.NumAccounts = count;
}

void LoadAccount(TConfiguration& engine, TAccountId id) {
    TAccountItem& account = engine.Account(id);
    TIniFile ini;
    ini.Load(engine.Env.Folders.OptionsFile()); // unreadable: every key takes its default
    // NumberOf gives the account's current position, which is the section number it is saved
    // under.
    ReadAccount(ini, engine.NumberOf(id), account);
    LoadViewed(engine, id);
    BindProtocol(engine, account);
}

void SaveAccount(TConfiguration& engine, TAccountId id) {
    // Account(id) throws std::out_of_range for an unknown id before NumberOf is asked.
    engine.Account(id); // refuses an unknown account
    const int n = engine.NumberOf(id);
    SaveAccounts(engine, n, n);
}

std::string JunkIndexPath(const TConfiguration& engine, const std::string& name) {
    // The name is filtered even where the user could not have typed those characters (an
    // import or a hand-edited file), so the path never leaves the Accounts folder.
    return engine.Env.Folders.AccountsFolder() + SafeFileName(name) + ".dat";
}

// Only whole records are read. Example: 2100 bytes give 2 records (2080 bytes), and the last 20
// bytes are ignored.
std::deque<TJunkEntry> ParseJunkRecords(std::string_view bytes) {
    std::deque<TJunkEntry> entries;
    for (size_t offset = 0; offset + kJunkRecordSize <= bytes.size(); offset += kJunkRecordSize)
        entries.push_back(DecodeJunkRecord(bytes.data() + offset));
    return entries;
}

std::string FormatJunkRecords(const std::deque<TJunkEntry>& entries) {
    // The buffer is sized to exactly n records, so the output is a whole number of kJunkRecordSize
    // bytes.
    std::string bytes(entries.size() * kJunkRecordSize, '\0');
    for (size_t i = 0; i < entries.size(); ++i)
        EncodeJunkRecord(entries[i], bytes.data() + i * kJunkRecordSize);
    return bytes;
}

std::string JunkIndexPath(const TConfiguration& engine, TAccountId id) {
    return JunkIndexPath(engine, engine.Account(id));
}

std::string JunkIndexPath(const TConfiguration& engine, const TAccountItem& account) {
    // Uses IndexStem, so an account with a numbered JunkIndexName gets that file rather than the
    // one of its name.
    return engine.Env.Folders.AccountsFolder() + IndexStem(account) + ".dat";
}

void LoadJunkIndex(TConfiguration& engine, TAccountId id) {
    TAccountItem& account = engine.Account(id);
    const std::string path = JunkIndexPath(engine, account);
    account.JunkList.clear();
    account.JunkIndexError.clear();
    account.JunkIndexSaved.reset();
    // The stamp is taken before reading, including when the read then fails.
    account.JunkIndexStamp = StampOf(path);
    std::string bytes;
    try {
        ReadFile(path, bytes, kMaxJunkIndexBytes);
    } catch (const std::exception& error) {
        // The error is kept on the account, and JunkIndexSaved stays empty; SaveJunkIndex then
        // refuses to overwrite the file.
        account.JunkIndexError = error.what();
        engine.Env.Host.ShowError("Quillmarsh", std::string(error.what()) +
                                                    "\r\nThe junk index of " + account.Name +
                                                    " is left as it is until it can be read.");
        return;
    }
    for (TJunkEntry& entry : ParseJunkRecords(bytes))
        account.JunkList.push_front(std::move(entry));
    // Recording the list as read lets a save of an unchanged list return at once.
    account.JunkIndexSaved = account.JunkList;
    account.JunkIndexSavedPath = path;
}

void SaveJunkIndex(TConfiguration& engine, TAccountId id) {
    SaveJunkIndex(engine, engine.Account(id));
}

// Works on the list as it is; the file receives the head first.
void SaveJunkIndex(const TConfiguration& engine, TAccountItem& account) {
    const std::string path = JunkIndexPath(engine, account);
    // Replacing an index that could not be read would lose every entry it holds.
    if (!account.JunkIndexError.empty())
        throw std::runtime_error("the junk index " + path +
                                 " is not replaced: it could not be read (" +
                                 account.JunkIndexError + ")");
    // The file holds this list already (it was written durably, or read from the disk).
    if (account.JunkIndexSaved && account.JunkIndexSavedPath == path &&
        *account.JunkIndexSaved == account.JunkList &&
        FileExists(path) == !account.JunkList.empty())
        return;
    // Cleared before touching the disk: if removing or writing throws, the next save finds no
    // saved copy and writes again.
    account.JunkIndexSaved.reset();
    EnsurePrivateFolder(engine.Env.Folders.AccountsFolder());
    if (account.JunkList.empty()) {
        // RemoveFile sets errno on failure, which is read at once into the message.
        if (!RemoveFile(path)) {
            const int error = errno;
            throw std::runtime_error("cannot remove the junk index " + path + ": " +
                                     std::strerror(error));
        }
    } else {
        // The list is written through the atomic writer, so a failed write leaves the old file in
        // place.
        WriteFileAtomic(path, FormatJunkRecords(account.JunkList), true);
    }
    // The stamp and the saved copy are taken only after the disk holds the list.
    account.JunkIndexStamp = StampOf(path);
    account.JunkIndexSaved = account.JunkList;
    account.JunkIndexSavedPath = path;
}

bool RenameJunkIndex(TConfiguration& engine, const std::string& oldName,
                     const std::string& newName) {
    // Both paths go through SafeFileName, so names differing only in dropped characters share a
    // path and return false.
    const std::string from = JunkIndexPath(engine, oldName);
    const std::string to = JunkIndexPath(engine, newName);
    if (from == to || !FileExists(from)) return false;
    // The target is never overwritten; an existing file of the new name makes the rename return
    // false.
    return RenameFileNoReplace(from, to);
}

namespace {

// The first account other than except whose name, or whose index file's name, is name for a
// file system that ignores case; none when there is none.
const TAccountItem* AccountUsingName(const TConfiguration& engine, const std::string& name,
                                     TAccountId except) {
    // Compares case-folded keys. Example: "Work" clashes with another account named "WORK", or
    // with one whose index file is "work".
    const std::string key = NameKey(name);
    for (const TAccountItem& account : engine.Accounts) {
        if (account.Id == except) continue;
        // The index stem is checked as well, since a numbered JunkIndexName occupies a file name
        // too.
        if (NameKey(account.Name) == key || NameKey(IndexStem(account)) == key) return &account;
    }
    return nullptr;
}

} // namespace

bool AccountNameInUse(const TConfiguration& engine, const std::string& name, TAccountId except) {
    return AccountUsingName(engine, name, except) != nullptr;
}

void CheckAccountName(const TConfiguration& engine, const std::string& name, TAccountId except) {
    const TAccountItem* other = AccountUsingName(engine, name, except);
    // No clash means no exception.
    if (!other) return;
    // The message names the other account and its position, so the user can find it.
    throw std::invalid_argument(
        "An account named \"" + other->Name + "\" exists already (account " +
        std::to_string(engine.NumberOf(*other)) +
        "). Account names must differ in more than letter case and the characters "
        "/ \\ : * ? \" < > |.");
}

std::string AccountNameProblem(const std::string& name) {
    // A name of only spaces and tabs is refused as blank, and so is the empty name.
    if (name.find_first_not_of(" \t") == std::string::npos)
        return "an account name may not be empty or blank";
    // The limit is counted in bytes, not characters. Example: a 101-byte name is refused.
    if (name.size() > kMaxAccountNameBytes)
        return "an account name may have at most " + std::to_string(kMaxAccountNameBytes) +
               " bytes, as it names files; this one has " + std::to_string(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The byte 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of a C1 control character
        // (U+0080 to U+009F).
        const bool c1 = byte == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        // C0 controls include the tab, so a tab inside an otherwise non-blank name is refused
        // here.
        if (byte < 0x20 || byte == 0x7F || c1)
            return "an account name may not hold control characters";
    }
    // Any character that SafeFileName would drop changes the name, which is the test.
    if (SafeFileName(name) != name)
        return "an account name may not hold any of / \\ : * ? \" < > |";
    return {};
}

std::string AccountNameRefusal(const TConfiguration& engine, const std::string& name,
                               TAccountId except) {
    // Format problems come first; only a well-formed name is compared with the other accounts.
    if (std::string problem = AccountNameProblem(name); !problem.empty()) return problem;
    try {
        CheckAccountName(engine, name, except);
    } catch (const std::invalid_argument& error) {
        // The clash is turned from an exception into a message, so every front end gets a string.
        return error.what();
    }
    return {};
}

void RenameAccount(TConfiguration& engine, TAccountId id, const std::string& newName) {
    engine.Env.Run.RefuseWhileRunning("rename an account");
    TAccountItem& account = engine.Account(id);
    // Checked before anything changes, so a clash throws with the account and its file untouched.
    CheckAccountName(engine, newName, id);
    const std::string from = JunkIndexPath(engine, account);
    const std::string to = JunkIndexPath(engine, newName);
    // The file is moved only when it exists and its path changes. The name changes only after the
    // move succeeds.
    if (from != to && FileExists(from) && !RenameFileNoReplace(from, to))
        throw std::runtime_error("cannot move the junk index " + from + " to " + to +
                                 (FileExists(to) ? ": that file exists already" : ""));
    account.Name = newName;
    // The account now owns the file of its new name, so any numbered JunkIndexName is dropped.
    account.JunkIndexName.clear();
}

void DeleteAccount(TConfiguration& engine, TAccountId id) {
    engine.Env.Run.RefuseWhileRunning("delete an account");
    engine.Account(id); // refuses an unknown account
    // NumberOf counts from 1, while Delete takes a 0-based index.
    engine.Accounts.Delete(static_cast<size_t>(engine.NumberOf(id) - 1));
    // Sections 1..count are rewritten, which moves each later account one number lower.
    // LoadAccounts reads only up to the new NumAccounts.
    SaveAccounts(engine, 1, engine.AccountCount());
}

void MoveAccount(TConfiguration& engine, TAccountId id, int to) {
    engine.Env.Run.RefuseWhileRunning("move an account");
    engine.Account(id); // refuses an unknown account
    // IdAt throws for a target outside 1..count, before any account is changed.
    engine.IdAt(to);    // refuses a number no account has
    const int from = engine.NumberOf(id);
    int position = 0;
    for (TAccountItem& account : engine.Accounts)
        account.OldPosition = ++position;
    // Both numbers are turned into 0-based indexes for Move.
    engine.Accounts.Move(static_cast<size_t>(from - 1), static_cast<size_t>(to - 1));
    // The per-account timers are rebuilt here once the scheduler exists.
    SaveAccounts(engine, 1, engine.AccountCount());
}

} // namespace qm
