// What lives for one check of one account: the account it keeps hold of, the message being
// filtered, the filtering's state and the challenges' outgoing connection.
#pragma once

#include "core/uMessage.h"
#include "filtering/uFilterData.h"
#include "filtering/uLists.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qm {

class TSmtpSession;

// A message the filtering moved to the junk store whose raw text is not yet on disk: it is
// fetched, stored and its sender challenged once the account's messages are all filtered.
struct TPendingJunk {
    int32_t MsgNum = 0;
    std::string FileName; // identifies the junk entry
    std::string Sender;
    TCurrentMessage Message; // its header, for the challenge
    std::string Uid;         // the server's identifier, when it can be trusted
    bool Stored = false;     // an earlier check stored it already (the record says so)
    bool Challenged = false; // an earlier check challenged its sender already
};

// State of the filtering during one account check.
// The messages a check will delete, each once, in the order they were queued.
class TPendingDeletions {
public:
    void Add(int32_t msgNum) {
        if (Queued_.insert(msgNum).second) Order_.push_back(msgNum);
    }
    void Remove(int32_t msgNum) { Queued_.erase(msgNum); }
    bool Contains(int32_t msgNum) const { return Queued_.count(msgNum) != 0; }
    bool Empty() const { return Queued_.empty(); }
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> numbers;
        std::unordered_set<int32_t> taken;
        for (int32_t msgNum : Order_)
            if (Queued_.count(msgNum) && taken.insert(msgNum).second) numbers.push_back(msgNum);
        return numbers;
    }

private:
    std::vector<int32_t> Order_; // may hold removed numbers, and numbers added again twice
    std::unordered_set<int32_t> Queued_;
};

struct TCheckState {
    TPendingDeletions PendingDeletions;
    std::vector<TPendingJunk> PendingJunk;
    bool SoundChosen = false;
    std::string RuleSound;
    bool ImportantMatched = false;
    // The junked messages earlier checks left on the server, read at the start of a check.
    TJunkRecord JunkRecord;
    // The file names of the account's junk entries, gathered when the first message the
    // record names is junked again; the entries added by this check are not among them.
    std::unordered_set<std::string> ListedJunk;
    bool ListedJunkGathered = false;
    std::string JunkStoreError; // why junked messages had to stay on the server
    // The junked messages kept on the server for want of a copy.
    std::vector<int32_t> JunkStayed;
    int32_t ChallengesFailed = 0;
    std::string ChallengeError; // the last reason a challenge was not sent
    std::string SmtpGaveUp;     // set after a time-out: no more tries this check
    TCheckSummary Summary;      // what the check did, kept on the account at its end
    // The allow and block lists made ready for matching, built at the first message.
    TListMatcher AllowMatcher;
    TListMatcher BlockMatcher;
    // The account's viewed identifiers in ASCII upper case, for one look-up per message;
    // built again when the list's storage or size is not the one they were built from.
    std::unordered_set<std::string> ViewedKeys;
    std::pair<const std::string*, size_t> ViewedKeysFrom{nullptr, 0};
};

// One check of one account. It holds the account, so the account stays whole whatever
// happens to the list while the check waits; the account's number is asked when a file or
// the window needs it.
class TCheckRun {
public:
    TCheckRun(TFilterData& engine, std::shared_ptr<TAccountItem> account, bool recheck);
    ~TCheckRun();
    TCheckRun(const TCheckRun&) = delete;
    TCheckRun& operator=(const TCheckRun&) = delete;

    TFilterData& Engine;
    TAccountItem& Account;
    TCurrentMessage Message;
    TCheckState State;
    // The outgoing connections of the challenges sent during the check.
    std::unique_ptr<TSmtpSession> ChallengeSession;
    const bool Recheck; // the check that follows the deletions of a check

    // The protocol object the account is checked with (bound before the check starts).
    TMailProtocol& Connection() const { return *Account.Plugin; }
    // The account's number now, from 1; 0 when it has left the list.
    int Number() const { return Engine.Config.NumberOf(Account); }

private:
    std::shared_ptr<TAccountItem> Holder_;
};

} // namespace qm
