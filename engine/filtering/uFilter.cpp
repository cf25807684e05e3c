// The filtering of a message: its decision carried out on the item, the lists, the junk
// store, the rules log and the rule programs; and the storing of junked messages.
#include "filtering/uFilter.h"

#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uFiles.h"
#include "core/uHelpers.h"
#include "core/uTransport.h"
#include "filtering/uAutorespond.h"
#include "filtering/uChallengeRecord.h"
#include "filtering/uFilterDecision.h"
#include "filtering/uJunkRecord.h"
#include "filtering/uJunkStore.h"
#include "filtering/uLists.h"
#include "filtering/uProgramAction.h"
#include "filtering/uRules.h"
#include "filtering/uRulesLog.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qm {
namespace {

constexpr int kAreaFrom = 1;

// Removes the junk entry with this file name from the account's list.
void ForgetJunkEntry(TAccountItem& account, const std::string& fileName) {
    auto& list = account.JunkList;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const TJunkEntry& entry) { return entry.FileName == fileName; });
    if (found != list.end()) list.erase(found);
}

// Where the junk file of that name is; empty when the name could lead outside the store.
std::string JunkFileNamed(const TFilterData& engine, const std::string& fileName) {
    TJunkEntry entry;
    entry.FileName = fileName;
    return JunkFilePath(engine, entry);
}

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
        const std::string path = JunkFileNamed(engine, earlier.FileName);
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
    const TRulesLog rulesLog = RulesLogOf(run.Engine);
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
        RunProgramAction(run.Engine.Host, run.Account, run.Number(), item, program.Template);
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
        .BlackListSpam = engine.Options.BlackListSpam,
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

namespace {

// Fetches and stores the copies the pending junk still needs, in order. Messages whose copy
// cannot be had lose their junk entry and stay on the server. Returns the junk ready to
// leave the server; a lost connection ends the fetching and is handed back in lostConnection.
std::vector<TPendingJunk>
StoreCopies(TCheckRun& run, std::vector<TPendingJunk>& pending, std::exception_ptr& lostConnection,
            const std::function<void(const std::vector<size_t>&)>& onStored) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    TCheckState& state = run.State;
    std::vector<std::string> commands;
    for (const TPendingJunk& junk : pending)
        if (!junk.Stored) commands.push_back("RETR " + std::to_string(junk.MsgNum));
    // Nothing is fetched once the junking has ended (lostConnection set by the caller).
    if (!commands.empty() && !lostConnection) account.Plugin->PlanAhead(commands);

    // The copies are written as they arrive and made durable in batches: a sync of each file
    // and of the folder per copy would hold up the fetching. Each copy counts as stored once
    // its batch is synced.
    std::unordered_map<std::string_view, const TJunkEntry*> entries;
    for (const TJunkEntry& entry : account.JunkList)
        entries.try_emplace(entry.FileName, &entry);
    std::vector<char> stored(pending.size(), 0);
    TFileBatch batch;
    std::vector<size_t> batched; // positions in pending of the copies in the batch
    auto syncBatch = [&] {
        const std::vector<std::string> errors = batch.Sync([&] { engine.Host.ProcessEvents(); });
        std::vector<size_t> synced;
        for (size_t k = 0; k < batched.size(); ++k) {
            if (errors[k].empty()) {
                stored[batched[k]] = 1;
                synced.push_back(batched[k]);
            } else {
                state.JunkStoreError = errors[k]; // the message stays on the server
            }
        }
        batched.clear();
        if (!synced.empty()) onStored(synced);
    };
    for (size_t i = 0; i < pending.size(); ++i) {
        TPendingJunk& junk = pending[i];
        if (junk.Stored) {
            stored[i] = 1;
            continue;
        }
        if (lostConnection) continue;
        auto entry = entries.find(junk.FileName);
        try {
            TProtocolText raw(*account.Plugin);
            if (entry != entries.end() && account.Plugin->RetrieveRaw(junk.MsgNum, raw.Ref())) {
                SaveJunkFile(engine, *entry->second, raw.View(), batch);
                batched.push_back(i);
            }
        } catch (const ENetworkError&) {
            // The connection is gone: this and every later copy stay on the server.
            lostConnection = std::current_exception();
            account.Plugin->PlanAhead({});
        } catch (const std::exception& error) {
            state.JunkStoreError = error.what(); // the message stays on the server
        }
        if (batch.Full()) syncBatch();
    }
    syncBatch();

    std::vector<TPendingJunk> ready;
    for (size_t i = 0; i < pending.size(); ++i) {
        TPendingJunk& junk = pending[i];
        if (stored[i]) {
            ready.push_back(std::move(junk));
        } else {
            ForgetJunkEntry(account, junk.FileName);
            // Not even a message without a sender leaves the server without its copy.
            state.PendingDeletions.Remove(junk.MsgNum);
            state.JunkStayed.push_back(junk.MsgNum);
        }
    }
    return ready;
}

// The record as it stands after this check's junking: entries of messages no longer on
// the server go once the whole listing is known, the ready junk is added, its challenges
// counted as sent (those not sent are marked after).
TJunkRecord UpdatedRecord(const TCheckRun& run, const std::vector<TPendingJunk>& ready,
                          bool listingComplete) {
    const TAccountItem& account = run.Account;
    TJunkRecord record = run.State.JunkRecord;
    if (listingComplete && !record.empty()) {
        std::unordered_set<std::string> onServer;
        for (const TMailItem& item : account.Mail)
            onServer.insert(item.UID);
        std::erase_if(record, [&](const auto& entry) { return !onServer.count(entry.first); });
    }
    for (const TPendingJunk& junk : ready)
        if (!junk.Uid.empty()) record[junk.Uid] = {junk.FileName, true};
    return record;
}

// The challenges of one storing of junk: planned before the copies are fetched, sent while
// they are, and settled once both are done. Each queued challenge answers either a message
// of this check (its position in the pending junk) or one an earlier check left unsent.
struct TChallengePlan {
    bool Once = false; // a challenge interval is set: one challenge per address in it
    int64_t Now = 0;
    int32_t RetryHours = 24;
    TChallengeRecord Challenged; // the addresses challenged within the interval
    bool ChallengedChanged = false;
    TUnsentChallenges Unsent; // planned and not yet sent, as on disk once saved
    bool UnsentChanged = false;
    std::vector<TQueuedChallenge> Queue;
    std::vector<TPendingJunk> For; // the junk each queued challenge answers (without its text)
    // Where that junk is in the pending junk, ascending; kRetry for one planned earlier.
    std::vector<size_t> Position;
    // Challenges of this check's junk that failed before they could be handed over (no
    // outgoing server, a time-out earlier in the check): their positions and recipients.
    std::vector<std::pair<size_t, TPendingJunk>> FailedEarly;
    std::vector<char> Stored; // by position: the copy is durable
    // The sending: the challenges handed to it (positions in Queue), in order.
    std::vector<size_t> Handed;
    std::vector<TQueuedChallenge> HandedQueue;
    bool Started = false;
};

constexpr size_t kRetry = static_cast<size_t>(-1);

TUnsentChallenge* UnsentFor(TChallengePlan& plan, const std::string& junkFile) {
    for (TUnsentChallenge& challenge : plan.Unsent)
        if (challenge.JunkFile == junkFile) return &challenge;
    return nullptr;
}

// Queues the challenges left unsent by earlier checks that are due again. Those whose sender
// is now on a list, or whose junk entry the user removed, are dropped: the answer would
// change nothing.
void PlanRetries(TCheckRun& run, TChallengePlan& plan, const std::vector<TPendingJunk>& pending,
                 std::unordered_set<std::string>& planned) {
    const TFilterData& engine = run.Engine;
    std::unordered_set<std::string_view> listed;
    for (const TJunkEntry& entry : run.Account.JunkList)
        listed.insert(entry.FileName);
    const size_t before = plan.Unsent.size();
    std::erase_if(plan.Unsent, [&](const TUnsentChallenge& challenge) {
        return !listed.count(challenge.JunkFile) ||
               ListContains(engine.Lists.AllowList, challenge.Recipient) ||
               ListContains(engine.Lists.BlockList, challenge.Recipient);
    });
    if (plan.Unsent.size() != before) plan.UnsentChanged = true;
    if (run.Recheck) return; // tried once per check, by the check itself
    // A message whose copy a killed check left unfinished is fetched again first: its
    // challenge waits for the next check, when its copy is durable.
    std::unordered_set<std::string_view> fetching;
    for (const TPendingJunk& junk : pending)
        if (!junk.Stored) fetching.insert(junk.FileName);
    for (size_t i = 0; i < plan.Unsent.size(); ++i) {
        TUnsentChallenge& challenge = plan.Unsent[i];
        if (fetching.count(challenge.JunkFile)) continue;
        if (!ChallengeRetryDue(challenge, plan.Now, plan.RetryHours)) continue;
        TCurrentMessage message;
        message.MsgId = challenge.MsgId;
        message.Subject = challenge.Subject;
        switch (QueueChallenge(run, challenge.Recipient, message, plan.Queue)) {
        case EChallengeStep::Queued: {
            TPendingJunk answered;
            answered.Sender = challenge.Recipient;
            answered.FileName = challenge.JunkFile;
            answered.Message = std::move(message);
            plan.For.push_back(std::move(answered));
            plan.Position.push_back(kRetry);
            planned.insert(ChallengeKey(challenge.Recipient));
            break;
        }
        case EChallengeStep::Failed:
            ++challenge.Tries;
            challenge.LastTry = plan.Now;
            plan.UnsentChanged = true;
            break;
        case EChallengeStep::NotNeeded:
            challenge.Tries = kMaxChallengeTries; // dropped below
            plan.UnsentChanged = true;
            break;
        }
    }
}

// Queues the challenges the pending junk is owed, after those left unsent by earlier checks.
// With a challenge interval an address gets at most one challenge per check, and none when
// the record says it was challenged within the interval; its mail is junked all the same.
TChallengePlan PlanChallenges(TCheckRun& run, const std::vector<TPendingJunk>& pending,
                              std::exception_ptr& pumped) {
    TFilterData& engine = run.Engine;
    TChallengePlan plan;
    const int32_t hours = engine.Options.ChallengeInterval;
    plan.Once = hours > 0;
    plan.Now = static_cast<int64_t>(DaysToUnix(engine.Clock.Now()));
    plan.RetryHours = ChallengeRetryHours(hours);
    plan.Stored.assign(pending.size(), 0);
    if (plan.Once) {
        plan.Challenged = LoadChallengeRecord(engine, run.Account);
        ExpireChallenges(plan.Challenged, plan.Now, hours);
    }
    try {
        plan.Unsent = TakeUnsentChallenges(engine, run.Account);
    } catch (const std::exception&) {
        // Not rewritten: the journal stays for the next check, and the sending goes on.
        plan.Unsent = LoadUnsentChallenges(engine, run.Account);
    }
    const size_t loaded = plan.Unsent.size();
    ExpireUnsentChallenges(plan.Unsent, plan.Now, plan.RetryHours);
    plan.UnsentChanged = plan.Unsent.size() != loaded;
    std::unordered_set<std::string> planned; // the addresses with a challenge in this check
    PlanRetries(run, plan, pending, planned);
    // Each challenge is a message built in full: hundreds of them would hold up the events
    // for a noticeable time, so the events run between them as they do in the network waits.
    // What the events throw is kept for the caller, which ends the junking with it.
    auto lastPump = std::chrono::steady_clock::now();
    for (size_t position = 0; position < pending.size(); ++position) {
        if (!pumped && std::chrono::steady_clock::now() - lastPump >=
                           std::chrono::milliseconds(kPumpIntervalMs)) {
            try {
                engine.Host.ProcessEvents();
            } catch (...) {
                pumped = std::current_exception();
            }
            lastPump = std::chrono::steady_clock::now();
        }
        const TPendingJunk& junk = pending[position];
        if (junk.Challenged) continue;
        const std::string key = ChallengeKey(junk.Sender);
        if (plan.Once && (plan.Challenged.count(key) || planned.count(key))) continue;
        TPendingJunk answered = junk;
        answered.Message = {};
        answered.Message.MsgId = junk.Message.MsgId;
        answered.Message.Subject = junk.Message.Subject;
        switch (QueueChallenge(run, junk.Sender, junk.Message, plan.Queue)) {
        case EChallengeStep::Queued:
            plan.For.push_back(std::move(answered));
            plan.Position.push_back(position);
            if (plan.Once) planned.insert(key);
            break;
        case EChallengeStep::Failed:
            plan.FailedEarly.emplace_back(position, std::move(answered));
            if (plan.Once) planned.insert(key);
            break;
        case EChallengeStep::NotNeeded:
            break;
        }
    }
    // The retries were queued first; the order of positions is what HandChallenges searches.
    std::vector<size_t> order(plan.Queue.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return plan.Position[a] < plan.Position[b]; });
    TChallengePlan sorted;
    for (size_t i : order) {
        sorted.Queue.push_back(std::move(plan.Queue[i]));
        sorted.For.push_back(std::move(plan.For[i]));
        sorted.Position.push_back(plan.Position[i]);
    }
    plan.Queue = std::move(sorted.Queue);
    plan.For = std::move(sorted.For);
    plan.Position = std::move(sorted.Position);
    return plan;
}

void SaveChallenged(TCheckRun& run, const TChallengePlan& plan) {
    try {
        SaveChallengeRecord(run.Engine, run.Account, plan.Challenged);
    } catch (const std::exception&) {
        // The addresses are still challenged once in this check; a lost record costs at most
        // one more challenge to each at the next.
    }
}

void SaveUnsent(TCheckRun& run, TChallengePlan& plan) {
    try {
        SaveUnsentChallenges(run.Engine, run.Account, plan.Unsent);
        plan.UnsentChanged = false;
    } catch (const std::exception&) {
        // Those not on disk are not tried again after a kill; the sending goes on.
    }
}

// Starts or continues the sending with these queued challenges.
void HandOver(TCheckRun& run, TChallengePlan& plan, const std::vector<size_t>& due) {
    if (due.empty()) return;
    std::vector<TQueuedChallenge> group;
    for (size_t i : due) {
        group.push_back(plan.Queue[i]);
        group.back().JunkFile = plan.For[i].FileName;
    }
    if (!plan.Started) {
        plan.Started = BeginChallenges(run, group);
        if (!plan.Started) return; // each failure is counted
        // Each challenge leaves the list of unsent ones soon after the server accepted it,
        // so that a check killed while the others go out sends it no second time.
        run.ChallengeSession->OnDelivered([&run, &plan](const std::vector<size_t>& delivered) {
            bool removed = false;
            for (size_t k : delivered) {
                if (k >= plan.Handed.size()) continue;
                const std::string& junkFile = plan.For[plan.Handed[k]].FileName;
                removed = std::erase_if(plan.Unsent,
                                        [&](const TUnsentChallenge& challenge) {
                                            return challenge.JunkFile == junkFile;
                                        }) > 0 ||
                          removed;
            }
            if (removed) SaveUnsent(run, plan);
        });
    } else {
        AddChallenges(run, group);
    }
    plan.Handed.insert(plan.Handed.end(), due.begin(), due.end());
    plan.HandedQueue.insert(plan.HandedQueue.end(), group.begin(), group.end());
}

// Hands the challenges left unsent by earlier checks to the sending: their copies are
// durable and they are on the list of unsent challenges already.
void HandRetries(TCheckRun& run, TChallengePlan& plan) {
    std::vector<size_t> due;
    for (size_t i = 0; i < plan.Position.size(); ++i)
        if (plan.Position[i] == kRetry) due.push_back(i);
    if (plan.UnsentChanged) SaveUnsent(run, plan);
    HandOver(run, plan, due);
}

// Hands the challenges of the junk at these positions, whose copies are now durable, to the
// sending, once the records name them planned: the record of junked messages and the
// interval's record say the sender was challenged, and the list of unsent challenges holds
// them until the server accepted them. A check killed while sending thus sends no second
// challenge for a message and the next check sends what was not sent. A challenge whose
// copy could not be stored does not go out.
void HandChallenges(TCheckRun& run, TChallengePlan& plan, const std::vector<size_t>& positions,
                    TJunkRecord& onRecord) {
    std::vector<size_t> due;
    for (size_t position : positions) {
        if (position < plan.Stored.size()) plan.Stored[position] = 1;
        auto at = std::lower_bound(plan.Position.begin(), plan.Position.end(), position);
        if (at != plan.Position.end() && *at == position)
            due.push_back(static_cast<size_t>(at - plan.Position.begin()));
    }
    if (due.empty()) return;
    TJunkRecord marked = onRecord;
    for (size_t i : due)
        if (const std::string& uid = plan.For[i].Uid; !uid.empty())
            marked[uid] = {plan.For[i].FileName, true};
    try {
        if (marked != onRecord) SaveJunkRecord(run.Engine, run.Account, marked);
    } catch (const std::exception&) {
        return; // not on record, not sent; the write after the copies reports the trouble
    }
    onRecord = std::move(marked);
    if (plan.Once) {
        for (size_t i : due)
            plan.Challenged[ChallengeKey(plan.For[i].Sender)] = plan.Now;
        SaveChallenged(run, plan);
    }
    for (size_t i : due) {
        const TPendingJunk& junk = plan.For[i];
        if (UnsentFor(plan, junk.FileName)) continue;
        plan.Unsent.push_back(
            {junk.FileName, junk.Sender, junk.Message.MsgId, junk.Message.Subject, plan.Now, 0, 0});
    }
    SaveUnsent(run, plan);
    HandOver(run, plan, due);
}

// Waits for the challenges that went out and settles the list of unsent challenges: one the
// server accepted or refused for good leaves it, one that met a temporary failure counts a
// try, and one of this check that failed before it could be handed over joins it.
void SettleChallenges(TCheckRun& run, TChallengePlan& plan) {
    enum : char { kNotTried, kSent, kRefused, kFailed };
    std::vector<char> outcome(plan.Queue.size(), kNotTried);
    if (plan.Started) {
        std::vector<bool> permanent;
        const std::vector<bool> results = FinishChallenges(run, plan.HandedQueue, &permanent);
        if (run.ChallengeSession) run.ChallengeSession->OnDelivered(nullptr);
        for (size_t k = 0; k < plan.Handed.size(); ++k)
            outcome[plan.Handed[k]] = results[k] ? kSent : permanent[k] ? kRefused : kFailed;
    }
    for (size_t i = 0; i < plan.Queue.size(); ++i) {
        const size_t position = plan.Position[i];
        // A challenge whose copy was not stored was never planned: its message stays.
        if (position != kRetry && !plan.Stored[position]) continue;
        TUnsentChallenge* unsent = UnsentFor(plan, plan.For[i].FileName);
        if (!unsent) continue; // its record could not be written
        // A refusal for good ends this challenge; the sender's next message, which the
        // server may take, is challenged anew.
        if (outcome[i] == kRefused && plan.Once &&
            plan.Challenged.erase(ChallengeKey(plan.For[i].Sender)) > 0)
            plan.ChallengedChanged = true;
        if (outcome[i] == kSent || outcome[i] == kRefused) {
            unsent->Tries = kMaxChallengeTries; // done: dropped below
        } else {
            ++unsent->Tries;
            unsent->LastTry = plan.Now;
        }
        plan.UnsentChanged = true;
    }
    for (auto& [position, junk] : plan.FailedEarly) {
        if (!plan.Stored[position] || UnsentFor(plan, junk.FileName)) continue;
        plan.Unsent.push_back({junk.FileName, junk.Sender, junk.Message.MsgId, junk.Message.Subject,
                               plan.Now, plan.Now, 1});
        plan.UnsentChanged = true;
        if (plan.Once) {
            plan.Challenged[ChallengeKey(junk.Sender)] = plan.Now;
            plan.ChallengedChanged = true;
        }
    }
    if (plan.ChallengedChanged) SaveChallenged(run, plan);
    if (plan.UnsentChanged) {
        std::erase_if(plan.Unsent, [](const TUnsentChallenge& challenge) {
            return challenge.Tries >= kMaxChallengeTries;
        });
        SaveUnsent(run, plan);
    }
}

} // namespace

void StorePendingJunk(TCheckRun& run, bool listingComplete) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    TCheckState& state = run.State;
    std::vector<TPendingJunk> pending = std::move(state.PendingJunk);
    state.PendingJunk.clear();

    // An identifier two messages share names neither of them. Safe Delete never deletes such
    // a message, so it is not junked at all: a copy and a challenge at every check would
    // follow. Without Safe Delete it is junked, but not on record.
    std::unordered_map<std::string, int> uidCount;
    if (!pending.empty())
        for (const TMailItem& item : account.Mail)
            if (!item.UID.empty()) ++uidCount[item.UID];
    std::erase_if(pending, [&](TPendingJunk& junk) {
        const TMailItem* item = account.Mail.FindByMsgNum(junk.MsgNum);
        if (!item || item->UID.empty() || uidCount[item->UID] <= 1) return false;
        if (engine.Options.SafeDelete) {
            if (!junk.Stored) ForgetJunkEntry(account, junk.FileName);
            state.PendingDeletions.Remove(junk.MsgNum);
            return true;
        }
        junk.Uid.clear();
        if (junk.Stored) {
            junk.Stored = false;
            junk.Challenged = false;
            junk.FileName = AddJunkEntry(engine, account, junk.Sender, item->To,
                                         junk.Message.Subject, junk.Message.Date, item->Size)
                                .FileName;
        }
        return false;
    });

    // The names of the copies about to be written go on record first: a check killed while
    // writing them leaves files that the next check writes again under the same names,
    // instead of files that no entry lists.
    // An exception from the events pumped while planning ends the junking as a lost
    // connection does: no more copies are fetched, those stored are kept, then it goes on up.
    std::exception_ptr lostConnection;
    TChallengePlan challenges = PlanChallenges(run, pending, lostConnection);
    struct TForgetDelivered { // the sending reports to the plan only while it lives
        TCheckRun& Run;
        ~TForgetDelivered() {
            if (Run.ChallengeSession) Run.ChallengeSession->OnDelivered(nullptr);
        }
    } forgetDelivered{run};
    // Each write of a large record or index takes a noticeable time: the events run between
    // them, and what they throw waits until the junking's files are durable.
    auto pumpBetween = [&] {
        try {
            engine.Host.ProcessEvents();
        } catch (...) {
            if (!lostConnection) lostConnection = std::current_exception();
        }
    };
    pumpBetween();
    TJunkRecord intended = state.JunkRecord;
    for (const TPendingJunk& junk : pending)
        if (!junk.Stored && !junk.Uid.empty())
            intended[junk.Uid] = {junk.FileName, junk.Challenged};
    if (intended != state.JunkRecord) {
        try {
            SaveJunkRecord(engine, account, intended);
        } catch (const std::exception&) {
            // The write after the copies reports the trouble, if it lasts.
        }
    }
    pumpBetween();

    // The challenges go out over their own connections while the copies are fetched, each
    // as soon as its copy is durable.
    auto handOver = [&](const std::vector<size_t>& stored) {
        HandChallenges(run, challenges, stored, intended);
    };
    std::vector<size_t> storedEarlier;
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].Stored) storedEarlier.push_back(i);
    HandRetries(run, challenges);
    handOver(storedEarlier);
    std::vector<TPendingJunk> ready = StoreCopies(run, pending, lostConnection, handOver);
    SettleChallenges(run, challenges);

    // The record, then the junk index, both durable before any of these messages is deleted:
    // a junk copy that no index lists would be lost to the user.
    // A challenge not sent stays on the list of unsent challenges; its message counts as
    // challenged, so that a deletion that fails brings no second one.
    TJunkRecord record = UpdatedRecord(run, ready, listingComplete && !lostConnection);
    try {
        pumpBetween();
        SaveJunkRecord(engine, account, record);
        pumpBetween();
        SaveJunkIndex(engine, account);
    } catch (const std::exception& error) {
        state.JunkStoreError = error.what();
        for (const TPendingJunk& junk : ready) {
            if (junk.Stored) continue; // its copy and entry were made durable by a past check
            if (const std::string path = JunkFileNamed(engine, junk.FileName); !path.empty())
                RemoveFile(path);
            ForgetJunkEntry(account, junk.FileName);
        }
        for (const TPendingJunk& junk : ready) {
            state.PendingDeletions.Remove(junk.MsgNum);
            state.JunkStayed.push_back(junk.MsgNum);
        }
        if (lostConnection) std::rethrow_exception(lostConnection);
        return;
    }

    state.JunkRecord = std::move(record);
    for (const TPendingJunk& junk : ready) {
        state.PendingDeletions.Add(junk.MsgNum);
        if (!junk.Stored) ++state.Summary.Junked; // one stored earlier was counted then
    }
    pumpBetween();
    if (lostConnection) std::rethrow_exception(lostConnection);
}

void DiscardPendingJunk(TCheckRun& run) {
    for (const TPendingJunk& junk : run.State.PendingJunk) {
        ForgetJunkEntry(run.Account, junk.FileName);
        run.State.PendingDeletions.Remove(junk.MsgNum);
    }
    run.State.PendingJunk.clear();
}

} // namespace qm
