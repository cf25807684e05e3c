// What the filtering does with one message, decided without acting: the item's flags, the
// deletion, the junking, the challenge reply, the rule sound, the programs and the log lines.
#pragma once

#include "core/uMessage.h"
#include "core/uObjects.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qm {

class TListMatcher;

// The flags of a held item that the filtering sets.
struct TItemFlags {
    bool OnAllowList = false;
    bool Protected = false;
    bool Ignored = false;
    bool Important = false;
    bool Spam = false;
    bool operator==(const TItemFlags&) const = default;
};

// Everything the decision reads. The references must outlive the call.
struct TFilterInput {
    const TCurrentMessage& Message; // its sender, subject and area texts
    TItemFlags Flags;               // the held item's flags before filtering
    bool New = false;               // the held item is new (for rules limited to new messages)
    int Account = 0;                // the account's number, for rules limited to one account
    const std::vector<std::string>& AllowList;
    const std::vector<std::string>& BlockList;
    const TRuleItems& Rules;
    const std::string& ChallengeId;
    bool BlackListSpam = false;
    bool SoundChosen = false;    // an earlier message of this check chose the rule sound
    bool DeletionQueued = false; // the message is already queued for deletion
    // The lists made ready for matching; when set, they must be built from the lists above.
    const TListMatcher* AllowMatcher = nullptr;
    const TListMatcher* BlockMatcher = nullptr;
};

// One line of the rules log: the action and the rule (or "BlackList") that took it.
struct TRuleLogLine {
    std::string Action;
    std::string RuleName;
    bool operator==(const TRuleLogLine&) const = default;
};

// A rule's program, started once the first AfterLogLines log lines are written.
struct TProgramStart {
    std::string Template;
    size_t AfterLogLines = 0;
    bool operator==(const TProgramStart&) const = default;
};

struct TFilterDecision {
    TItemFlags Flags;              // the item's flags after filtering
    bool QueueDeletion = false;    // queue the message for deletion
    bool ByBlockList = false;      // the block list queued the deletion, not a Delete rule
    bool Junk = false;             // move the message to the junk store and challenge its sender
    bool AllowSender = false;      // a challenge reply: add the sender to the allow list, save
    std::string Sound;             // the rule sound this message chose; empty when none
    bool ImportantMatched = false; // an Important rule matched
    std::vector<TProgramStart> Programs;
    std::vector<TRuleLogLine> LogLines; // in the order they are written
    // Every action taken and the rule (or "BlackList") that took it, logged or not, in order.
    std::vector<TRuleLogLine> Actions;
};

// Runs the filtering steps in their fixed order: no sender, allow list, challenge reply,
// challenge, Protect rules, block list, action rules. Reads nothing but the input.
TFilterDecision DecideMessage(const TFilterInput& input);

} // namespace qm
