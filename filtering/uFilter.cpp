// The filtering pipeline: allow list, challenge reply, challenge, Protect rules, block list
// and action rules, in that fixed order; and the storing of junked messages.
#include "filtering/uFilter.h"

#include "core/uErrors.h"
#include "core/uHelpers.h"
#include "filtering/uAutorespond.h"
#include "filtering/uJunkStore.h"
#include "filtering/uLists.h"
#include "filtering/uProgramAction.h"
#include "filtering/uRules.h"
#include "filtering/uRulesLog.h"

#include <algorithm>

namespace qm {
namespace {

constexpr int kAreaFrom = 1;

void AppendPending(TCheckState& state, int32_t msgNum) {
    auto& pending = state.PendingDeletions;
    if (std::find(pending.begin(), pending.end(), msgNum) == pending.end())
        pending.push_back(msgNum);
}

bool IsPending(const TCheckState& state, int32_t msgNum) {
    const auto& pending = state.PendingDeletions;
    return std::find(pending.begin(), pending.end(), msgNum) != pending.end();
}

// Removes the junk entry with this file name from the account's list.
void ForgetJunkEntry(TAccountItem& account, const std::string& fileName) {
    auto& list = *account.JunkList;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const TJunkEntry& entry) { return entry.FileName == fileName; });
    if (found != list.end()) list.erase(found);
}

} // namespace

void FilterMessage(TEngine& engine, int n, int32_t msgNum) {
    TAccountItem& account = engine.Account(n);
    TMailItem* found = account.Mail->FindByMsgNum(msgNum);
    if (!found) return;
    TMailItem& item = *found;
    const TCurrentMessage& message = engine.CurrentMessage;
    TCheckState& state = engine.CheckState;
    TLists& lists = engine.Lists;
    const std::string& sender = message.From.Address;
    const std::string fromText = AreaText(message, kAreaFrom);
    auto log = [&](const char* action, const std::string& ruleName) {
        LogRule(engine, action, ruleName, fromText, message.Subject, account.Name);
    };

    // 1. No sender.
    if (sender.empty()) AppendPending(state, msgNum);

    // 2, 3. Allow list.
    item.OnAllowList = ListContains(lists.AllowList, sender);
    if (item.OnAllowList && !sender.empty()) item.Protected = true;

    // 4. A correct challenge reply: the subject is the ID, exactly.
    if (message.Subject == engine.Autorespond.AutorespondID) {
        item.Protected = true;
        AddAddress(lists.AllowList, lists.AllowSorted, sender);
        try {
            SaveLists(engine);
        } catch (const std::exception&) {
            // The address is on the list in memory; the next save writes it.
        }
    }

    // 5. Challenge: a sender on neither list goes to the junk store.
    if (!ListContains(lists.BlockList, sender) && !ListContains(lists.AllowList, sender) &&
        !item.Protected) {
        TJunkEntry& entry =
            AddJunkEntry(engine, n, sender, item.To, message.Subject, message.Date, item.Size);
        TPendingJunk junk{msgNum, entry.FileName, sender, message};
        junk.Message.Body.clear();
        state.PendingJunk.push_back(std::move(junk));
    }

    // The message does not change while it is filtered: its area texts are built once for
    // all rules.
    TMessageTexts texts(message);

    // 6. Protect rules.
    for (const TRuleItem& rule : engine.Rules) {
        if (!rule.Protect || !RuleApplies(rule, n, item) || !RuleMatches(rule, texts)) continue;
        item.Protected = true;
        if (rule.Log) log("PROTECT", rule.Name);
    }

    // 7. Block list.
    if (!sender.empty() && ListContains(lists.BlockList, sender) && !item.Protected &&
        !item.Important) {
        if (engine.Options.BlackListSpam) {
            item.Spam = true;
            item.Ignored = true;
            log("SPAM", "BlackList");
        } else {
            AppendPending(state, msgNum);
            log("DELETE", "BlackList");
        }
    }

    // 8. Action rules, every matching rule in order, each action in its fixed order.
    for (const TRuleItem& rule : engine.Rules) {
        if (!RuleApplies(rule, n, item) || !RuleMatches(rule, texts)) continue;
        auto logAction = [&](const char* action) {
            if (rule.Log) log(action, rule.Name);
        };
        if (!rule.Wav.empty()) {
            if (!state.SoundChosen) state.RuleSound = rule.Wav;
            state.SoundChosen = true;
            logAction("WAV");
        }
        if (rule.Delete && !IsPending(state, msgNum) && !item.Protected && !item.Important) {
            AppendPending(state, msgNum);
            logAction("DELETE");
        }
        if (rule.Ignore) {
            item.Ignored = true;
            logAction("IGNORE");
        }
        if (!rule.EXE.empty()) {
            RunProgramAction(engine, n, item, rule.EXE);
            logAction("EXE");
        }
        if (rule.Important) {
            item.Important = true;
            item.Spam = false;
            state.ImportantMatched = true;
            logAction("IMPORTANT");
        }
        if (rule.Spam && !sender.empty() && !item.Protected && !item.Important) {
            item.Spam = true;
            logAction("SPAM");
        }
    }
}

void StorePendingJunk(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    TCheckState& state = engine.CheckState;
    std::vector<TPendingJunk> pending = std::move(state.PendingJunk);
    state.PendingJunk.clear();
    if (pending.empty()) return;

    std::vector<std::string> commands;
    for (const TPendingJunk& junk : pending)
        commands.push_back("RETR " + std::to_string(junk.MsgNum));
    account.Plugin->PlanAhead(commands);

    for (size_t i = 0; i < pending.size(); ++i) {
        const TPendingJunk& junk = pending[i];
        auto entry = std::find_if(account.JunkList->begin(), account.JunkList->end(),
                                  [&](const TJunkEntry& e) { return e.FileName == junk.FileName; });
        bool stored = false;
        try {
            TProtocolText raw(*account.Plugin);
            if (entry != account.JunkList->end() &&
                account.Plugin->RetrieveRaw(junk.MsgNum, raw.Ref())) {
                SaveJunkFile(engine, *entry, raw.Str());
                stored = true;
            }
        } catch (const ENetworkError&) {
            // The connection is gone: this and every later message stay on the server.
            for (size_t j = i; j < pending.size(); ++j) {
                ForgetJunkEntry(account, pending[j].FileName);
                std::erase(state.PendingDeletions, pending[j].MsgNum);
            }
            account.Plugin->PlanAhead({});
            throw;
        } catch (const std::exception&) {
            stored = false; // the junk folder cannot be written: keep the message on the server
        }
        if (!stored) {
            ForgetJunkEntry(account, junk.FileName);
            // Not even a message without a sender leaves the server without its copy.
            std::erase(state.PendingDeletions, junk.MsgNum);
            continue;
        }
        SendChallenge(engine, n, junk.Sender, junk.Message);
        AppendPending(state, junk.MsgNum);
    }
}

void DiscardPendingJunk(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    for (const TPendingJunk& junk : engine.CheckState.PendingJunk) {
        ForgetJunkEntry(account, junk.FileName);
        std::erase(engine.CheckState.PendingDeletions, junk.MsgNum);
    }
    engine.CheckState.PendingJunk.clear();
}

} // namespace qm
