// What a check of one account would do, found out without doing it: the server is read as a
// check reads it, each message the check would filter is decided, and nothing is changed.
#pragma once

#include "checking/uEngine.h"
#include "filtering/uFilterDecision.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

class TConfiguration;

enum class TDryRunFate {
    Held,    // held from the previous check: not filtered again, stays on the server
    Kept,    // stays on the server
    Allowed, // stays: on the allow list, or a correct challenge reply
    Junked,  // copied into the junk store and removed from the server
    Deleted, // removed from the server without a copy (block list or a rule)
};

struct TDryRunMessage {
    int32_t MsgNum = 0;
    bool Read = false; // false: the check would end before it (see the result's Error)
    std::string Uid;   // the server's identifier when the check would ask for it
    std::string From;
    std::string FromAddress;
    std::string Subject;
    TDryRunFate Fate = TDryRunFate::Kept;
    bool ChallengeReply = false; // its sender goes on the allow list
    bool Challenged = false;     // junked, and its sender gets a challenge
    std::string NoChallenge;     // junked without a challenge: why
    TItemFlags Flags;
    // Every action and the rule that took it ("BlackList" for the block list).
    std::vector<TRuleLogLine> Actions;
};

struct TDryRunResult {
    bool Quick = false;                   // the check would be a quick one (by the identifier list)
    std::vector<TDryRunMessage> Messages; // every message on the server, in server order
    // Why the check would end early (a message the server did not give); the messages
    // before it are predicted all the same, as the check acts on them.
    std::string Error;

    size_t Count(TDryRunFate fate) const;
    size_t ChallengeCount() const;
    size_t Leaving() const { return Count(TDryRunFate::Junked) + Count(TDryRunFate::Deleted); }
};

// Connects to the account as its next check would, lists and fetches what that check would,
// runs the filtering's decision for each message it would filter, and disconnects without
// deleting. Reads the account's last-check list, junk record and challenge record, writes
// nothing, and leaves the account's held mail and lists as they are. Assumes the check's
// writes and challenges succeed. Throws ENetworkError when the server cannot be reached or
// refuses, EBusy while a check runs, std::out_of_range for an unknown account.
TDryRunResult DryRunCheck(TEngine& engine, TAccountId id);

// Whether the account has never been checked: no mail held in this process and no list of a
// last check for its mailbox.
bool NeverChecked(const TConfiguration& config, TAccountId id);

} // namespace qm
