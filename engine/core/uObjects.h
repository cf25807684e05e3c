// The in-memory records every subsystem reads and writes: messages held per account,
// accounts, filter rules, junk entries and the check queue.
#pragma once

#include "core/uCheckSummary.h"
#include "core/uFiles.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm {

class TMailProtocol;
class TTimer;

// One message that was on the server at the last check of its account.
struct TMailItem {
    int32_t MsgNum = 0; // -1: not (yet) matched to a server message by a quick check
    std::string From;
    std::string To;
    std::string FromAddress;
    std::string ReplyTo;
    std::string Subject;
    std::string Date;
    int32_t Size = 0; // kilobytes
    uint8_t Priority = 0;
    bool Ignored = false;
    bool Attachment = false;
    bool Viewed = false;
    bool OnAllowList = false;
    bool New = false;
    bool Important = false;
    bool Spam = false;
    bool Protected = false;
    std::string MsgID;
    std::string UID;
    // Its junk copy could not be stored, so it stayed on the server: the next quick check
    // of this process fetches and filters it again instead of keeping it as it is.
    bool FilterAgain = false;
};

// The messages of one account, in the order they were added. Looking an item up by number
// or by identifier costs the same for ten messages as for forty thousand: both go through
// indexes that are brought up to date when they are asked.
class TMailItems {
public:
    TMailItem& Add();
    // Writing MsgNum or UID through an item reached here or by iterating is seen: any such
    // access has the indexes rebuilt at the next look-up.
    TMailItem& Items(size_t i) {
        Invalidate();
        return Items_[i];
    }
    const TMailItem& Items(size_t i) const { return Items_[i]; }
    size_t Count() const { return Items_.size(); }
    void Clear();
    // The first item with that number.
    TMailItem* FindByMsgNum(int32_t n);
    // The first item not yet matched (MsgNum -1) with that identifier; the caller gives it
    // its number, through the pointer or SetMsgNum.
    TMailItem* FindUnmatchedByUID(std::string_view uid);
    void SetAllMsgNum(int32_t n);
    void SetAllNew(bool b);
    void DeleteUnmatched();

    auto begin() {
        Invalidate();
        return Items_.begin();
    }
    auto end() { return Items_.end(); }
    auto begin() const { return Items_.begin(); }
    auto end() const { return Items_.end(); }

private:
    // Clearing an empty map still wipes all its buckets: only a used index is cleared.
    void ForgetNumbers() {
        if (NumIndexed_ == 0) return;
        NumIndexed_ = 0;
        ByNum_.clear();
    }
    void Invalidate() {
        ForgetNumbers();
        if (UidIndexed_ == 0) return;
        UidIndexed_ = 0;
        ByUid_.clear();
        NextSameUid_.clear();
    }

    std::deque<TMailItem> Items_; // deque: references stay valid while items are appended
    // Positions of the items before NumIndexed_ by number (the first of each) and of those
    // before UidIndexed_ by identifier (a chain in list order). A position found is checked against
    // its item before it is trusted. The items from an Indexed_ on are added at the next look-up,
    // so an item given its fields right after Add is found.
    std::unordered_map<int32_t, size_t> ByNum_;
    struct TUidChain {
        size_t First = 0; // the first item with the identifier
        size_t Head = 0;  // the first that may still be unmatched
    };
    struct TTextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, TUidChain, TTextHash, std::equal_to<>> ByUid_;
    std::vector<size_t> NextSameUid_; // by position: the next with its UID
    size_t NumIndexed_ = 0;
    size_t UidIndexed_ = 0;
};

// One message moved into the junk store; stored as a 1040-byte record.
struct TJunkEntry {
    std::string FromAddress; // at most 255 characters each
    std::string Subject;
    std::string To;
    std::string FileName;
    double Date = 0;   // day count
    uint16_t Size = 0; // kilobytes
    bool operator==(const TJunkEntry&) const = default;
};

// A junked message still on the server, as the record of junked messages keeps it: its
// stored copy and whether its sender was challenged (or needed no challenge).
struct TJunkRecordEntry {
    std::string FileName;
    bool Challenged = false;
    bool operator==(const TJunkRecordEntry&) const = default;
};
// Keyed by the server's unique identifier of the message.
using TJunkRecord = std::map<std::string, TJunkRecordEntry>;

// An account's identity: stable while the account lives, never given to another account,
// and never 0. Its own type, so that an account's number (its position shown from 1) cannot
// pass for it.
enum class TAccountId : uint64_t {};
// No account: what a new account is edited as, and what excludes no account.
constexpr TAccountId kNoAccount{0};

// Why the last connection of an account failed, where a change of its settings may mend it.
enum class TConnectProblem {
    None,
    NoGreeting,         // the server said nothing: perhaps a TLS port without TLS
    PlainTextAnswer,    // TLS was answered in plain text: perhaps a plain port
    CertificateRefused, // see TAccountItem::RefusedCertificate
    LoginRefused,       // the server refused the login name or the password
    NoStartTls,         // STARTTLS required and not offered: the password was not sent
};

// One mail account: its settings (named after their keys) and its run-time state.
struct TAccountItem {
    TAccountId Id = kNoAccount; // given by the collection that holds the account

    // Settings.
    std::string Name;
    std::string Server;
    std::string SMTPServer;
    int32_t Port = 0;
    int32_t SMTPPort = 0;
    std::string Protocol;
    std::string Login;
    std::string Password; // clear while running
    std::string MailProgram;
    std::string Sound;
    std::string Color;
    bool Enabled = false;
    int32_t Interval = 0;
    // Connection security settings (see the account store for their defaults).
    int32_t Security = 0;     // 0 none, 1 STARTTLS when offered, 2 STARTTLS required, 3 TLS
    int32_t SMTPSecurity = 0; // same values for the outgoing server
    int32_t SMTPAuth = 0;     // 0 none, 1 the mail server's login, 2 own login
    std::string SMTPLogin;
    std::string SMTPPassword;
    std::string CertPin;     // SHA-256 fingerprint of one accepted certificate, hex
    std::string SMTPCertPin; // the same for the outgoing server

    // Run-time state.
    // The MsgIDs held at the end of the last check; a message is new unless its whole
    // identifier is among them.
    std::unordered_set<std::string> LastMsgIDs;
    std::vector<std::string> ViewedMsgIDs;
    int32_t IgnoredCount = 0;
    bool HasError = false;
    std::string Status;
    TTimer* Timer = nullptr; // owned by the scheduler
    int32_t TotalSize = 0;
    int32_t OldPosition = 0;
    TMailProtocol* Plugin = nullptr; // shared, not owned
    bool UIDLSupported = true;
    int32_t ChallengesFailed = 0; // in the account's last check
    TCheckSummary LastCheck;      // what the account's last check did
    // Why the last connection failed, and the fingerprint (hex) of the certificate it
    // refused.
    TConnectProblem ConnectProblem = TConnectProblem::None;
    std::string RefusedCertificate;
    // The fingerprint (hex) of the outgoing server's certificate that the last check's
    // challenges refused; empty when none was refused.
    std::string RefusedSmtpCertificate;
    // The last check's challenges met an outgoing server without STARTTLS, which the
    // account's SMTPSecurity requires: nothing was sent to it.
    bool SmtpNoStartTls = false;
    // The last login sent the password without TLS (connection security 0 or 1).
    bool PasswordInClear = false;
    // The last check's challenges logged in to the outgoing server without TLS.
    bool SmtpPasswordInClear = false;
    TMailItems Mail;
    // Junk entries, head first.
    std::deque<TJunkEntry> JunkList;
    // The junk index file's name without ".dat" when it is not the account's Name (accounts
    // of an older options file that share a name each get a file of their own); kept in the
    // account's section as JunkIndex.
    std::string JunkIndexName;
    // Why the junk index could not be read; while set, the index is never overwritten.
    std::string JunkIndexError;
    // What the junk index file holds, as last read or written, and where: saving an unchanged
    // list again would rewrite and sync the whole file at every check.
    std::optional<std::deque<TJunkEntry>> JunkIndexSaved;
    std::string JunkIndexSavedPath;
    // The junk index file as this process last read or wrote it: another stamp means another
    // process wrote it since, and the list is read again before it is changed.
    TFileStamp JunkIndexStamp;
    // The same for the seen-message cache.
    TFileStamp ViewedStamp;
    // The last-check list kept between runs: whether this process has read it (it is read
    // once, before the first check), and a hash of what was last written and where.
    bool LastCheckLoaded = false;
    size_t LastCheckSavedHash = 0;
    std::string LastCheckSavedPath;
    TFileStamp LastCheckStamp;
};

// Collections of accounts and rules: positions count from 0, account numbers from 1.
template <class T> class TCollection {
public:
    T& Add() { return Items_.emplace_back(); }
    T& Items(size_t i) { return Items_[i]; }
    const T& Items(size_t i) const { return Items_[i]; }
    size_t Count() const { return Items_.size(); }
    void SetItem(size_t i, const T& item) { Items_[i] = item; }
    void Delete(size_t i) { Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void Clear() { Items_.clear(); }
    // Moves the item at from to position to; the items between shift by one.
    void Move(size_t from, size_t to) {
        if (from == to || from >= Items_.size() || to >= Items_.size()) return;
        T copy = std::move(Items_[from]);
        Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(from));
        Items_.insert(Items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(copy));
    }

    auto begin() { return Items_.begin(); }
    auto end() { return Items_.end(); }
    auto begin() const { return Items_.begin(); }
    auto end() const { return Items_.end(); }

private:
    std::vector<T> Items_;
};

// The accounts, in the order the user gave them. Each lives at its own address and is
// shared with whatever runs on it (a check, a deletion, a preview), so adding, removing or
// moving accounts never invalidates an account in use. A new account has the run-time
// defaults: UIDLSupported true, an empty junk list.
class TAccountItems {
public:
    TAccountItem& Add();
    TAccountItem& Items(size_t i) { return *Items_[i]; }
    const TAccountItem& Items(size_t i) const { return *Items_[i]; }
    size_t Count() const { return Items_.size(); }
    void Delete(size_t i) { Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void Clear() { Items_.clear(); }
    // Moves the account at from to position to; the accounts between shift by one.
    void Move(size_t from, size_t to);
    // A hold on the account at position i, which keeps it alive if it leaves the list.
    std::shared_ptr<TAccountItem> Hold(size_t i) const { return Items_[i]; }
    // The position of the account with that handle; none when it left the list.
    std::optional<size_t> PositionOf(TAccountId id) const;
    TAccountItem* Find(TAccountId id);
    const TAccountItem* Find(TAccountId id) const;

    template <class TItem, class TBase> class TIterator {
    public:
        using value_type = TItem;
        using difference_type = std::ptrdiff_t;
        TIterator() = default;
        explicit TIterator(TBase base) : Base_(base) {}
        TItem& operator*() const { return **Base_; }
        TItem* operator->() const { return Base_->get(); }
        TIterator& operator++() {
            ++Base_;
            return *this;
        }
        TIterator operator++(int) { return TIterator(Base_++); }
        bool operator==(const TIterator&) const = default;

    private:
        TBase Base_{};
    };
    using TItems = std::vector<std::shared_ptr<TAccountItem>>;
    auto begin() { return TIterator<TAccountItem, TItems::iterator>(Items_.begin()); }
    auto end() { return TIterator<TAccountItem, TItems::iterator>(Items_.end()); }
    auto begin() const {
        return TIterator<const TAccountItem, TItems::const_iterator>(Items_.begin());
    }
    auto end() const { return TIterator<const TAccountItem, TItems::const_iterator>(Items_.end()); }

private:
    TItems Items_;
    uint64_t NextId_ = 1;
};

// One filter rule, its fields named after their keys in the rules file.
struct TRuleItem {
    std::string Name = "NoName";
    bool Enabled = false;
    bool New = false;
    int32_t Account = 0; // 0 = all accounts
    uint8_t Area =
        0; // 0 Header, 1 From, 2 Subject, 3 To, 4 CC, 5 From name, 6 From address, 7 Body
    uint8_t Func = 0; // 0 Contains, 1 Equals, 2 Wildcard, 3 Empty, 4 NOT Contains
    std::string Text;
    std::string Wav;
    bool Delete = false;
    bool Ignore = false;
    std::string EXE;
    bool Important = false;
    bool Spam = false;
    bool Protect = false;
    bool Log = true;
};

using TRuleItems = TCollection<TRuleItem>;

// A first-in first-out queue of account handles that refuses an entry already waiting.
class TUniqueQueue {
public:
    void Push(TAccountId id);
    TAccountId Pop(); // the oldest entry; call only when Count() > 0
    size_t Count() const { return Items_.size(); }

private:
    std::deque<TAccountId> Items_;
};

} // namespace qm
