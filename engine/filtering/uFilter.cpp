// The filtering of a message: its decision carried out on the item, the lists, the junk
// store, the rules log and the rule programs.
#include "filtering/uFilter.h"

#include "config/uConnection.h"
#include "core/uFiles.h"
#include "filtering/uFilterDecision.h"
#include "filtering/uJunkRecord.h"
#include "filtering/uJunkStore.h"
#include "filtering/uLists.h"
#include "filtering/uProgramAction.h"
#include "filtering/uRules.h"
#include "filtering/uRulesLog.h"

#include <exception>
#include <string>

namespace qm {
namespace {

constexpr int kAreaFrom = 1;

// The server's identifier of the item when it can name the message across checks.
std::string TrustedUid(const TAccountItem& account, const TMailItem& item) {
    if (!account.UIDLSupported || item.UID.empty() || IsUidPlaceholder(item.UID)) return {};
    return item.UID;
}

// Moves the message to the junk store: its entry now, its copy once every message is
// filtered. A message an earlier check stored (the record of junked messages says so, and
// its entry and file are still there) gets no second copy and no second challenge.
void JunkMessage(TCheckRun& run, const TMailItem& item, int32_t msgNum) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    TCheckState& state = run.State;
    const TCurrentMessage& message = run.Message;
    TPendingJunk junk;
    junk.MsgNum = msgNum;
    junk.Sender = message.From.Address;
    junk.Message = message;
    junk.Message.Body.clear();
    junk.Uid = TrustedUid(account, item);
    std::string earlierName;
    if (auto found = state.JunkRecord.find(junk.Uid);
        !junk.Uid.empty() && found != state.JunkRecord.end()) {
        // The deletion that just failed is not tried again by the check that follows it.
        if (run.Recheck) return;
        const TJunkRecordEntry& earlier = found->second;
        junk.Challenged = earlier.Challenged;
        earlierName = earlier.FileName;
        const std::string path = JunkFilePath(engine, earlier.FileName);
        if (!state.ListedJunkGathered) {
            for (const TJunkEntry& entry : account.JunkList)
                state.ListedJunk.insert(entry.FileName);
            state.ListedJunkGathered = true;
        }
        junk.Stored = state.ListedJunk.count(earlier.FileName) && !path.empty() && FileExists(path);
    }
    if (junk.Stored) {
        junk.FileName = earlierName;
    } else {
        junk.FileName = AddJunkEntry(engine, account, junk.Sender, item.To, message.Subject,
                                     message.Date, item.Size, earlierName)
                            .FileName;
    }
    state.PendingJunk.push_back(std::move(junk));
}

// Writes the rule log lines and starts the rule programs, interleaved as decided.
void LogAndRun(const TCheckRun& run, const TMailItem& item, const TFilterDecision& decision) {
    if (decision.LogLines.empty() && decision.Programs.empty()) return;
    const std::string& accountName = run.Account.Name;
    const TCurrentMessage& message = run.Message;
    const TRulesLog rulesLog = RulesLogOf(run.Engine.Config);
    const std::string fromText = AreaText(message, kAreaFrom);
    size_t written = 0;
    auto writeUpTo = [&](size_t count) {
        for (; written < count; ++written) {
            const TRuleLogLine& line = decision.LogLines[written];
            LogRule(rulesLog, line.Action, line.RuleName, fromText, message.Subject, accountName);
        }
    };
    for (const TProgramStart& program : decision.Programs) {
        writeUpTo(program.AfterLogLines);
        RunProgramAction(run.Engine.Env.Host, run.Account, run.Number(), item, program.Template);
    }
    writeUpTo(decision.LogLines.size());
}

} // namespace

void FilterMessage(TCheckRun& run, int32_t msgNum) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    const int n = run.Number();
    TMailItem* found = account.Mail.FindByMsgNum(msgNum);
    if (!found) return;
    TMailItem& item = *found;
    TCheckState& state = run.State;
    TLists& lists = engine.Lists;
    state.AllowMatcher.Refresh(lists.AllowList);
    state.BlockMatcher.Refresh(lists.BlockList);
    const TFilterDecision decision = DecideMessage({
        .Message = run.Message,
        .Flags = {item.OnAllowList, item.Protected, item.Ignored, item.Important, item.Spam},
        .New = item.New,
        .Account = n,
        .AllowList = lists.AllowList,
        .BlockList = lists.BlockList,
        .Rules = engine.Rules,
        .ChallengeId = engine.Autorespond.AutorespondID,
        .BlackListSpam = engine.Config.Options.BlackListSpam,
        .SoundChosen = state.SoundChosen,
        .DeletionQueued = state.PendingDeletions.Contains(msgNum),
        .AllowMatcher = &state.AllowMatcher,
        .BlockMatcher = &state.BlockMatcher,
    });

    if (decision.QueueDeletion) {
        state.PendingDeletions.Add(msgNum);
        // A junked message is counted once its copy is stored.
        if (!decision.Junk)
            ++(decision.ByBlockList ? state.Summary.DeletedAsBlocked : state.Summary.DeletedByRule);
    }
    item.OnAllowList = decision.Flags.OnAllowList;
    item.Protected = decision.Flags.Protected;
    item.Ignored = decision.Flags.Ignored;
    item.Important = decision.Flags.Important;
    item.Spam = decision.Flags.Spam;
    if (decision.AllowSender) {
        AddAddress(lists.AllowList, lists.AllowSorted, run.Message.From.Address);
        try {
            SaveLists(engine);
        } catch (const std::exception&) {
            // The address is on the list in memory; the next save writes it.
        }
    }
    if (decision.Junk) JunkMessage(run, item, msgNum);
    LogAndRun(run, item, decision);
    if (!decision.Sound.empty()) {
        state.RuleSound = decision.Sound;
        state.SoundChosen = true;
    }
    if (decision.ImportantMatched) state.ImportantMatched = true;
}

} // namespace qm
