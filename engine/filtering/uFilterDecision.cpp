// The filtering steps as a decision: what happens to one message, computed from the lists,
// the rules and the message alone.
#include "filtering/uFilterDecision.h"

#include "core/uText.h"
#include "filtering/uLists.h"
#include "filtering/uRules.h"

namespace qm {

TFilterDecision DecideMessage(const TFilterInput& input) {
    TFilterDecision decision;
    TItemFlags& flags = decision.Flags;
    flags = input.Flags;
    const TCurrentMessage& message = input.Message;
    const std::string& sender = message.From.Address;
    bool queued = input.DeletionQueued;
    auto queue = [&] {
        decision.QueueDeletion = true;
        queued = true;
    };
    auto log = [&](const char* action, const std::string& ruleName) {
        decision.LogLines.push_back({action, ruleName});
    };
    auto act = [&](const char* action, const std::string& ruleName) {
        decision.Actions.push_back({action, ruleName});
    };

    // 1. No sender.
    if (sender.empty()) queue();

    // 2, 3. Allow list.
    flags.OnAllowList = input.AllowMatcher ? input.AllowMatcher->Contains(sender)
                                           : ListContains(input.AllowList, sender);
    if (flags.OnAllowList && !sender.empty()) flags.Protected = true;

    // 4. A correct challenge reply: the subject is the ID, exactly. A blank ID (from an old
    // file) is no ID: no reply is correct then, or every message without a subject would be.
    // The reply protects the message, so no later step needs the sender's new allow entry.
    if (!TrimBlanks(input.ChallengeId).empty() && message.Subject == input.ChallengeId) {
        flags.Protected = true;
        decision.AllowSender = true;
    }

    // 5. Challenge: a sender on neither list goes to the junk store. So does a message
    // without a sender, whatever the lists say (a "*" entry matches the empty address): it
    // leaves the server by step 1 and must not leave without its copy. An allowed sender is
    // protected by now.
    const bool blocked =
        !sender.empty() && (input.BlockMatcher ? input.BlockMatcher->Contains(sender)
                                               : ListContains(input.BlockList, sender));
    decision.Junk = sender.empty() || (!blocked && !flags.Protected);

    // The message does not change while it is filtered: its area texts are built once for
    // all rules.
    TMessageTexts texts(message);
    TMailItem held; // what RuleApplies reads of the held item
    held.New = input.New;
    auto applies = [&](const TRuleItem& rule) {
        return RuleApplies(rule, input.Account, held) && RuleMatches(rule, texts);
    };

    // 6. Protect rules.
    for (const TRuleItem& rule : input.Rules) {
        if (!rule.Protect || !applies(rule)) continue;
        flags.Protected = true;
        act("PROTECT", rule.Name);
        if (rule.Log) log("PROTECT", rule.Name);
    }

    // 7. Block list.
    if (blocked && !flags.Protected && !flags.Important) {
        if (input.BlackListSpam) {
            flags.Spam = true;
            flags.Ignored = true;
            act("SPAM", "BlackList");
            log("SPAM", "BlackList");
        } else {
            queue();
            act("DELETE", "BlackList");
            decision.ByBlockList = true;
            log("DELETE", "BlackList");
        }
    }

    // 8. Action rules, every matching rule in order, each action in its fixed order.
    bool soundChosen = input.SoundChosen;
    for (const TRuleItem& rule : input.Rules) {
        if (!applies(rule)) continue;
        auto logAction = [&](const char* action) {
            act(action, rule.Name);
            if (rule.Log) log(action, rule.Name);
        };
        if (!rule.Wav.empty()) {
            if (!soundChosen) decision.Sound = rule.Wav;
            soundChosen = true;
            logAction("WAV");
        }
        if (rule.Delete && !queued && !flags.Protected && !flags.Important) {
            queue();
            logAction("DELETE");
        }
        if (rule.Ignore) {
            flags.Ignored = true;
            logAction("IGNORE");
        }
        if (!rule.EXE.empty()) {
            decision.Programs.push_back({rule.EXE, decision.LogLines.size()});
            logAction("EXE");
        }
        if (rule.Important) {
            flags.Important = true;
            flags.Spam = false;
            decision.ImportantMatched = true;
            logAction("IMPORTANT");
        }
        if (rule.Spam && !sender.empty() && !flags.Protected && !flags.Important) {
            flags.Spam = true;
            logAction("SPAM");
        }
    }
    return decision;
}

} // namespace qm
