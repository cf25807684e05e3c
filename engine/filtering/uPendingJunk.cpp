// The junk a check's filtering left pending: the copies fetched and stored in durable
// batches, the records written before and after them, and the challenges sent meanwhile.
#include "filtering/uPendingJunk.h"

#include "config/uAccountStore.h"
#include "core/uErrors.h"
#include "core/uFiles.h"
#include "core/uScopeExit.h"
#include "core/uSmtp.h"
#include "filtering/uChallengePlan.h"
#include "filtering/uJunkRecord.h"
#include "filtering/uJunkStore.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qm {
namespace {

// Removes the junk entry with this file name from the account's list.
void ForgetJunkEntry(TAccountItem& account, const std::string& fileName) {
    auto& list = account.JunkList;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const TJunkEntry& entry) { return entry.FileName == fileName; });
    if (found != list.end()) list.erase(found);
}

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
        const std::vector<std::string> errors =
            batch.Sync([&] { engine.Env.Host.ProcessEvents(); });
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
            if (entry != entries.end()) {
                const TRetrieved raw = account.Plugin->RetrieveRaw(junk.MsgNum);
                if (raw.Given) {
                    SaveJunkFile(engine, *entry->second, raw.Text, batch);
                    batched.push_back(i);
                }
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
        if (engine.Config.Options.SafeDelete) {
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
    // The sending reports to the plan only while it lives.
    const TScopeExit forgetDelivered([&run] {
        if (run.ChallengeSession) run.ChallengeSession->OnDelivered(nullptr);
    });
    // Each write of a large record or index takes a noticeable time: the events run between
    // them, and what they throw waits until the junking's files are durable.
    auto pumpBetween = [&] {
        try {
            engine.Env.Host.ProcessEvents();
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
            SaveJunkRecord(engine.Config, account, intended);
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
        SaveJunkRecord(engine.Config, account, record);
        pumpBetween();
        SaveJunkIndex(engine.Config, account);
    } catch (const std::exception& error) {
        state.JunkStoreError = error.what();
        for (const TPendingJunk& junk : ready) {
            if (junk.Stored) continue; // its copy and entry were made durable by a past check
            if (const std::string path = JunkFilePath(engine, junk.FileName); !path.empty())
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
