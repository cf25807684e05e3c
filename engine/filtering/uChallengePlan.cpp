// The challenges of one storing of junk: the plan, the handing over to the sending while the
// copies are fetched, and the list of unsent challenges kept across checks and kills.
#include "filtering/uChallengePlan.h"

#include "core/uDateTime.h"
#include "core/uSmtp.h"
#include "core/uTransport.h"
#include "filtering/uLists.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>

namespace qm {
namespace {

constexpr size_t kRetry = TChallengePlan::kRetry;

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

void SaveChallenged(TCheckRun& run, const TChallengePlan& plan) {
    try {
        SaveChallengeRecord(run.Engine.Config, run.Account, plan.Challenged);
    } catch (const std::exception&) {
        // The addresses are still challenged once in this check; a lost record costs at most
        // one more challenge to each at the next.
    }
}

void SaveUnsent(TCheckRun& run, TChallengePlan& plan) {
    try {
        SaveUnsentChallenges(run.Engine.Config, run.Account, plan.Unsent);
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

} // namespace

TChallengePlan PlanChallenges(TCheckRun& run, const std::vector<TPendingJunk>& pending,
                              std::exception_ptr& pumped) {
    TFilterData& engine = run.Engine;
    TChallengePlan plan;
    const int32_t hours = engine.Config.Options.ChallengeInterval;
    plan.Once = hours > 0;
    plan.Now = static_cast<int64_t>(DaysToUnix(engine.Env.Clock.Now()));
    plan.RetryHours = ChallengeRetryHours(hours);
    plan.Stored.assign(pending.size(), 0);
    if (plan.Once) {
        plan.Challenged = LoadChallengeRecord(engine.Config, run.Account);
        ExpireChallenges(plan.Challenged, plan.Now, hours);
    }
    try {
        plan.Unsent = TakeUnsentChallenges(engine.Config, run.Account);
    } catch (const std::exception&) {
        // Not rewritten: the journal stays for the next check, and the sending goes on.
        plan.Unsent = LoadUnsentChallenges(engine.Config, run.Account);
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
                engine.Env.Host.ProcessEvents();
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

void HandRetries(TCheckRun& run, TChallengePlan& plan) {
    std::vector<size_t> due;
    for (size_t i = 0; i < plan.Position.size(); ++i)
        if (plan.Position[i] == kRetry) due.push_back(i);
    if (plan.UnsentChanged) SaveUnsent(run, plan);
    HandOver(run, plan, due);
}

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
        if (marked != onRecord) SaveJunkRecord(run.Engine.Config, run.Account, marked);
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

} // namespace qm
