// The prediction of a check: the check cycle's reading of the server and the filtering's
// decisions, the junking's challenge choices, with every action left out.
#include "checking/uDryRun.h"

#include "checking/uHeaderParser.h"
#include "checking/uLastCheckStore.h"
#include "checking/uRetrieval.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uFiles.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uAutorespond.h"
#include "filtering/uChallengeRecord.h"
#include "filtering/uJunkRecord.h"
#include "filtering/uLists.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qm {
namespace {

// What the check starts from: the mail this process holds, else the list of the last check
// as the check would load it (a damaged list is ignored there too).
void HeldMail(TConfiguration& config, const TAccountItem& account, TMailItems& held,
              std::unordered_set<std::string>& lastIds) {
    // Mail this process already has, or a last-check list it already loaded, wins over the file,
    // and it is copied into the prediction's own containers. The file is read only when the
    // account holds nothing.
    if (account.LastCheckLoaded || account.Mail.Count() > 0 || !account.LastMsgIDs.empty()) {
        held = account.Mail;
        lastIds = account.LastMsgIDs;
        return;
    }
    const TMailboxIdentity identity = IdentityOf(account);
    std::string content;
    try {
        // ReadFile returning false leaves held and lastIds empty, so every listed message counts
        // as new. The read is capped at kMaxLastCheckBytes.
        if (!ReadFile(LastCheckPath(config, identity), content, kMaxLastCheckBytes)) return;
        held = ParseLastCheck(content, identity);
    } catch (const std::exception&) {
        held.Clear();
        return;
    }
    // The last check's identifiers are the MsgIDs of the loaded items.
    for (const TMailItem& item : held)
        lastIds.insert(item.MsgID);
}

// Takes the whole word as a decimal int32: "12" gives 12, while "12a", "" and values past the
// int32 range throw. Inside ListQuick the throw escapes the ENetworkError handler, so Run
// disconnects and rethrows it.
int32_t LineNumber(std::string_view word) {
    int32_t number = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size() || word.empty())
        throw std::runtime_error("'" + std::string(word) + "' is not a valid integer value");
    return number;
}

// One message the check would fetch and filter, with what the junking needs of it.
struct TCandidate {
    // Position indexes Result_.Messages. TrustedUid stays empty when the uid cannot name the
    // message across checks, and then PlanJunk skips the junk record.
    size_t Position = 0; // in the result's messages
    TCurrentMessage Message;
    std::string TrustedUid;
};

class TPrediction {
public:
    // Settings_ is a working copy whose UIDLSupported the quick listing may clear. Allow_ starts
    // as the engine's allow list and grows with challenge replies. Viewed ids are upper-cased here
    // and in Decide, so matching ignores ASCII case.
    TPrediction(TEngine& engine, const TAccountItem& account, int n)
        : Engine_(engine), Account_(account), Number_(n), Settings_(AccountSettings(account)),
          Allow_(engine.Filter.Lists.AllowList) {
        HeldMail(engine.Config, account, Held_, LastIds_);
        for (const std::string& id : Settings_.ViewedMsgIDs)
            Viewed_.insert(ToUpperAscii(id));
    }

    // Any exception after connecting disconnects and rethrows. PlanJunk runs after every decision
    // because it needs the identifier counts of the whole mailbox.
    TDryRunResult Run() {
        BindProtocol(Engine_.Config, Settings_);
        ConnectAccount(Engine_.Config, Settings_);
        TMailProtocol& plugin = *Settings_.Plugin;
        try {
            std::vector<int32_t> toFetch;
            const TOptions& options = Engine_.Config.Options;
            // The quick listing is tried only when the option is on, no full check is forced and
            // the server is believed to support UIDL. A false result falls through to the full
            // listing.
            if (options.QuickCheck && !Engine_.ForceFullCheck && Settings_.UIDLSupported)
                Result_.Quick = ListQuick(toFetch);
            if (!Result_.Quick) ListFull(toFetch);
            // Decide returns false on the first unreadable message. Later messages keep their
            // listed defaults with Read false.
            for (int32_t msgNum : toFetch)
                if (!Decide(msgNum)) break;
            PlanJunk();
        } catch (...) {
            if (plugin.Connected()) plugin.Disconnect();
            throw;
        }
        // Nothing was changed on the server: a QUIT that goes wrong loses nothing.
        try {
            // A network error on the closing disconnect is swallowed; any other exception still
            // propagates.
            if (plugin.Connected()) plugin.Disconnect();
        } catch (const ENetworkError&) {
        }
        return std::move(Result_);
    }

private:
    // The identifier list as the quick check reads it: held messages found again stay as
    // they are, the others are fetched. False when the check would be a full one.
    bool ListQuick(std::vector<int32_t>& toFetch) {
        TMailProtocol& plugin = *Settings_.Plugin;
        TRetrieved text;
        try {
            // UIDL(-1) asks for the whole identifier list at once.
            text = plugin.UIDL(-1);
            if (!text.Given) {
                // A server that gives no list is marked as lacking UIDL for the rest of this
                // prediction, which also stops Decide from trusting uids.
                Settings_.UIDLSupported = false;
                return false;
            }
        } catch (const ENetworkError&) {
            // A network error that leaves the connection open means a full check instead; a lost
            // connection fails the prediction.
            if (!plugin.Connected()) throw;
            return false;
        }
        std::vector<std::pair<int32_t, std::string>> lines;
        // Each line is "number uid": "3 abc" gives (3, "abc"), and a line without a blank gives an
        // empty uid.
        ForEachLine(text.Text, [&](std::string_view line) {
            if (line.empty()) return;
            const size_t blank = line.find(' ');
            lines.emplace_back(LineNumber(line.substr(0, blank)),
                               blank == std::string_view::npos
                                   ? std::string()
                                   : std::string(line.substr(blank + 1)));
        });
        std::unordered_set<std::string> seen;
        // Any repeated identifier, including two empty ones, makes the quick check give up before
        // any message is added.
        for (const auto& line : lines)
            if (!seen.insert(line.second).second) return false; // identifiers repeat: full check
        // Held messages are renumbered so those found below carry this listing's numbers.
        Held_.SetAllMsgNum(-1);
        for (const auto& [number, uid] : lines) {
            TDryRunMessage& message = Result_.Messages.emplace_back();
            message.MsgNum = number;
            // A held message found again is not fetched. Its stored display fields and flags are
            // copied in, and its uid is counted for the uniqueness test in PlanJunk.
            if (TMailItem* held = Held_.FindUnmatchedByUID(uid)) {
                held->MsgNum = number;
                message.Fate = TDryRunFate::Held;
                message.Read = true;
                message.Uid = held->UID;
                message.From = held->From;
                message.FromAddress = held->FromAddress;
                message.Subject = held->Subject;
                message.Flags = {held->OnAllowList, held->Protected, held->Ignored, held->Important,
                                 held->Spam};
                if (!held->UID.empty()) Uids_.push_back(held->UID);
            } else {
                toFetch.push_back(number);
            }
        }
        return true;
    }

    // Every message from 1 to the server's count is listed and fetched, and nothing held is
    // reused.
    void ListFull(std::vector<int32_t>& toFetch) {
        Result_.Messages.clear();
        const int32_t count = Settings_.Plugin->CheckMessages();
        for (int32_t i = 1; i <= count; ++i) {
            Result_.Messages.emplace_back().MsgNum = i;
            toFetch.push_back(i);
        }
    }

    // Fetches and decides one message as the retrieval and the filtering would; false when
    // the check would end here.
    bool Decide(int32_t msgNum) {
        const TOptions& options = Engine_.Config.Options;
        TCandidate candidate;
        TCurrentMessage& message = candidate.Message;
        int32_t sizeKB = 0;
        // A read error names the message number in Result_.Error and ends the loop.
        if (std::string error = ReadMessage(options, *Settings_.Plugin, msgNum, message, sizeKB);
            !error.empty()) {
            Result_.Error = "message " + std::to_string(msgNum) + ": " + error;
            return false;
        }
        // The day count of the date followed by the Message-ID is the form compared with viewed
        // and last-check ids.
        const std::string msgID = FormatDayCount(message.Date) + message.MsgId;
        std::string uid;
        // Without a server uid a placeholder is used; an empty uid is not counted.
        uid = FetchUID(Settings_, msgNum).value_or(UidPlaceholder());
        if (!uid.empty()) Uids_.push_back(uid);
        const bool viewed = Viewed_.contains(ToUpperAscii(msgID));
        // A message is new only if it was neither viewed nor in the last check.
        const bool isNew = !viewed && !LastIds_.contains(msgID);

        // Matchers are refreshed for each message because an earlier challenge reply may have
        // grown Allow_.
        AllowMatcher_.Refresh(Allow_);
        BlockMatcher_.Refresh(Engine_.Filter.Lists.BlockList);
        // Flags start empty and no deletion is queued, so each message is decided on its own.
        const TFilterDecision decision = DecideMessage({
            .Message = message,
            .Flags = {},
            .New = isNew,
            .Account = Number_,
            .AllowList = Allow_,
            .BlockList = Engine_.Filter.Lists.BlockList,
            .Rules = Engine_.Filter.Rules,
            .ChallengeId = Engine_.Filter.Autorespond.AutorespondID,
            .BlackListSpam = options.BlackListSpam,
            .SoundChosen = true, // the sound plays nothing here
            .DeletionQueued = false,
            .AllowMatcher = &AllowMatcher_,
            .BlockMatcher = &BlockMatcher_,
        });
        // A challenge reply puts its sender on the allow list for the messages after it.
        if (decision.AllowSender)
            AddAddress(Allow_, Engine_.Filter.Lists.AllowSorted, message.From.Address);

        // PositionOf cannot fail for a number taken from toFetch, because both listings add every
        // fetched number to Messages.
        const size_t position = PositionOf(msgNum);
        TDryRunMessage& predicted = Result_.Messages[position];
        predicted.Read = true;
        predicted.Uid = uid;
        // The display name is preferred over the full sender text, and both are cut to
        // kMaxDisplayField.
        predicted.From = CutWithEllipsis(
            message.From.Name.empty() ? message.From.Text() : message.From.Name, kMaxDisplayField);
        predicted.FromAddress = message.From.Address;
        predicted.Subject = CutWithEllipsis(message.Subject, kMaxDisplayField);
        predicted.Flags = decision.Flags;
        predicted.Actions = decision.Actions;
        predicted.ChallengeReply = decision.AllowSender;
        // The fate is chosen in order: junk, then deletion, then allowed (allow list or challenge
        // reply), else kept. A junk candidate is kept without its body, and its uid is trusted
        // only when UIDL works and the uid is not a placeholder.
        if (decision.Junk) {
            predicted.Fate = TDryRunFate::Junked;
            candidate.Position = position;
            if (Settings_.UIDLSupported && !IsUidPlaceholder(uid)) candidate.TrustedUid = uid;
            message.Body.clear();
            Junk_.push_back(std::move(candidate));
        } else if (decision.QueueDeletion) {
            predicted.Fate = TDryRunFate::Deleted;
        } else if (decision.Flags.OnAllowList || decision.AllowSender) {
            predicted.Fate = TDryRunFate::Allowed;
        } else {
            predicted.Fate = TDryRunFate::Kept;
        }
        return true;
    }

    // The map is built on first use, after listing, when Messages no longer grows. try_emplace
    // keeps the first place of a repeated number; at throws std::out_of_range for an unlisted one.
    size_t PositionOf(int32_t msgNum) {
        if (Positions_.empty())
            for (size_t i = 0; i < Result_.Messages.size(); ++i)
                Positions_.try_emplace(Result_.Messages[i].MsgNum, i);
        return Positions_.at(msgNum); // the listing names every message fetched
    }

    // The junking's choices: which junked messages stay after all, and whose senders get a
    // challenge, in the order the check makes them.
    void PlanJunk() {
        // Without junk, neither record is loaded.
        if (Junk_.empty()) return;
        const TOptions& options = Engine_.Config.Options;
        // uidCount covers held and fetched messages alike, as the check's held mail would.
        std::unordered_map<std::string, int> uidCount;
        for (const std::string& uid : Uids_)
            ++uidCount[uid];
        const TJunkRecord record = LoadJunkRecord(Engine_.Config, Account_);
        const int32_t hours = options.ChallengeInterval;
        // A positive ChallengeInterval allows one challenge per sender within that many hours.
        // Expired entries are dropped against the clock before the lookup.
        const bool once = hours > 0;
        TChallengeRecord challenged;
        if (once) {
            challenged = LoadChallengeRecord(Engine_.Config, Account_);
            ExpireChallenges(challenged, static_cast<int64_t>(DaysToUnix(Engine_.Env.Clock.Now())),
                             hours);
        }
        std::unordered_set<std::string> planned;
        for (TCandidate& junk : Junk_) {
            TDryRunMessage& predicted = Result_.Messages[junk.Position];
            const std::string& sender = junk.Message.From.Address;
            const std::string& uid = predicted.Uid;
            bool earlierChallenge = false;
            // A repeated uid under SafeDelete predicts the message is kept with no challenge.
            // Without SafeDelete it only loses its trusted uid.
            if (!uid.empty() && uidCount[uid] > 1) {
                // Such a message cannot be named across checks.
                if (options.SafeDelete) {
                    predicted.Fate = TDryRunFate::Kept;
                    predicted.NoChallenge = "its server identifier is not unique";
                    continue;
                }
                junk.TrustedUid.clear();
            }
            // The junk record is looked up only by a trusted uid; an earlier challenge for that
            // message suppresses a new one.
            if (auto found = record.find(junk.TrustedUid);
                !junk.TrustedUid.empty() && found != record.end())
                earlierChallenge = found->second.Challenged;
            if (earlierChallenge) {
                predicted.NoChallenge = "an earlier check challenged its sender for it";
                continue;
            }
            // With a 24-hour interval and two junk messages from one sender, the first is
            // challenged and the second gets "one challenge in this check".
            const std::string key = ChallengeKey(sender);
            if (once && challenged.count(key)) {
                predicted.NoChallenge =
                    "its sender was challenged within the last " + std::to_string(hours) + " hours";
                continue;
            }
            if (once && planned.count(key)) {
                predicted.NoChallenge = "its sender gets one challenge in this check";
                continue;
            }
            std::string from;
            try {
                // An account address that cannot be formed blocks the challenge, and the error
                // text is given as the reason.
                from = AccountAddress(Settings_);
            } catch (const std::exception& error) {
                predicted.NoChallenge =
                    std::string("the challenge cannot be sent: ") + error.what();
                continue;
            }
            // The remaining reasons are tested in order: the account's own address (ASCII case
            // ignored), a missing sender, the message's own kind, and then a missing outgoing
            // server.
            if (ToUpperAscii(sender) == ToUpperAscii(from)) {
                predicted.NoChallenge = "it comes from the account's own address";
            } else if (sender.empty()) {
                predicted.NoChallenge = "it has no sender";
            } else if (!ChallengeAllowed(junk.Message, sender)) {
                predicted.NoChallenge = "it was sent automatically, by a mailing list or in bulk, "
                                        "or its sender is not one plain address";
            } else if (Settings_.SMTPServer.empty()) {
                predicted.NoChallenge =
                    "the challenge cannot be sent: no outgoing mail server is set";
            } else {
                predicted.Challenged = true;
                // Senders are remembered only when the interval is on. With an interval of zero,
                // every qualifying message gets its own challenge.
                if (once) planned.insert(key);
            }
        }
    }

    TEngine& Engine_;
    const TAccountItem& Account_;
    // The account's number as the filtering's Account field expects it.
    const int Number_;
    TAccountItem Settings_;
    TMailItems Held_;
    std::unordered_set<std::string> LastIds_;
    std::unordered_set<std::string> Viewed_;
    std::vector<std::string> Allow_; // the allow list as the check would grow it
    TListMatcher AllowMatcher_;
    TListMatcher BlockMatcher_;
    std::vector<std::string> Uids_; // the identifiers the check's held mail would carry
    std::vector<TCandidate> Junk_;
    std::unordered_map<int32_t, size_t> Positions_; // message number to its place in Result_
    TDryRunResult Result_;
};

} // namespace

// Counts messages of one fate, including those left at their listed default.
size_t TDryRunResult::Count(TDryRunFate fate) const {
    return static_cast<size_t>(
        std::count_if(Messages.begin(), Messages.end(),
                      [&](const TDryRunMessage& message) { return message.Fate == fate; }));
}

size_t TDryRunResult::ChallengeCount() const {
    return static_cast<size_t>(
        std::count_if(Messages.begin(), Messages.end(),
                      [](const TDryRunMessage& message) { return message.Challenged; }));
}

// Refuses while another activity runs. The scope marks the prediction as Checking until it returns
// or throws.
TDryRunResult DryRunCheck(TEngine& engine, TAccountId id) {
    engine.Env.Run.RefuseWhileRunning("predict a check");
    // Counts as a check while it runs: it uses the account's protocol object.
    const auto scope = engine.Env.Run.Enter(TActivity::Checking);
    return TPrediction(engine, engine.Config.Account(id), engine.Config.NumberOf(id)).Run();
}

bool NeverChecked(const TConfiguration& config, TAccountId id) {
    const TAccountItem& account = config.Account(id);
    // Mail or last ids in memory mean the account was checked; otherwise only the existence of its
    // last-check file decides.
    if (account.Mail.Count() > 0 || !account.LastMsgIDs.empty()) return false;
    return !FileExists(LastCheckPath(config, IdentityOf(account)));
}

} // namespace qm
