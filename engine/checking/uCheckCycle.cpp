// The account check cycle: quick check by unique identifiers or full check by count,
// retrieval of what is not yet held, clean-up, and the pass over all accounts.
#include "checking/uCheckCycle.h"

#include "checking/uBlockListFeed.h"
#include "checking/uLastCheckStore.h"
#include "checking/uRetrieval.h"
#include "checking/uServerDeletion.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "config/uProfileState.h"
#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uFiles.h"
#include "core/uScopeExit.h"
#include "core/uText.h"
#include "core/uTextWidth.h"
#include "filtering/uAutorespond.h"
#include "filtering/uJunkRecord.h"
#include "filtering/uJunkStore.h"
#include "filtering/uPendingJunk.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>
#include <string_view>
#include <unordered_set>

namespace qm {
namespace {

// The message number at the start of an identifier-list line. A line that does not start
// with a number is not a list we understand: that ends the check (not a network error).
int32_t LineNumber(const std::string& word) {
    int32_t number = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size() || word.empty())
        throw std::runtime_error("'" + word + "' is not a valid integer value");
    return number;
}

// Retrieves the listed messages in order, showing progress; false when one failed.
bool RetrieveAll(TCheckRun& run, const std::vector<int32_t>& numbers,
                 const std::vector<size_t>& positions) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    account.Plugin->PlanAhead(PlannedRetrievalCommands(engine.Config.Options, account, numbers));
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (!RetrieveMessage(run, numbers[i])) {
            account.Plugin->PlanAhead({});
            return false;
        }
        engine.Env.Host.SetProgressPosition(static_cast<int64_t>(positions[i]));
        engine.Env.Host.ProcessEvents();
    }
    return true;
}

// The messages a check fetches: their numbers on the server and their places in the listing
// (for the progress display), and how the listing was had.
struct TListing {
    bool Quick = false;    // by unique identifiers
    bool Repeated = false; // the identifiers were not unique: a full listing followed
    std::vector<int32_t> Numbers;
    std::vector<size_t> Positions;
};

// Quick listing: match held items to the server's identifiers; only the rest is fetched.
// Returns false when the identifier list could not be had or cannot be trusted because an
// identifier repeats (then a full listing follows; Repeated says which).
bool QuickList(TCheckRun& run, TListing& listing) {
    TAccountItem& account = run.Account;
    std::optional<TRetrieved> text;
    try {
        text = account.Plugin->UIDL(-1);
        if (!text->Given) {
            account.UIDLSupported = false;
            return false;
        }
    } catch (const ENetworkError&) {
        // A failed request leaves the quick check undone; without a connection the full
        // check cannot run either, and the request's own error says why.
        if (!account.Plugin->Connected()) throw;
        return false;
    }
    // The listing is read in place, twice: a copy or a string per line would cost several
    // times its size.
    auto forEachLine = [listing = std::string_view(text->Text)](auto&& onLine) {
        ForEachLine(listing, [&](std::string_view line) {
            if (line.empty()) return;
            size_t blank = line.find(' ');
            onLine(line.substr(0, blank),
                   blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
        });
    };
    {
        // Some servers give several messages one identifier (popa3d: every message without
        // Date and Message-ID); such a listing cannot tell the messages apart.
        std::vector<std::string_view> uids;
        forEachLine([&](std::string_view number, std::string_view uid) {
            LineNumber(std::string(number));
            uids.push_back(uid);
        });
        std::sort(uids.begin(), uids.end());
        if (std::adjacent_find(uids.begin(), uids.end()) != uids.end()) {
            listing.Repeated = true;
            return false;
        }
    }
    account.Mail.SetAllMsgNum(-1);
    // The re-check after the deletions is part of the same check: what was new stays new.
    if (!run.Recheck) account.Mail.SetAllNew(false);
    std::vector<int32_t>& numbers = listing.Numbers;
    std::vector<size_t>& positions = listing.Positions;
    size_t count = 0;
    forEachLine([&](std::string_view numberText, std::string_view uid) {
        int32_t number = LineNumber(std::string(numberText));
        TMailItem* held = account.Mail.FindUnmatchedByUID(uid);
        // A message whose junk copy failed earlier is filtered again (not in the re-check,
        // which tries nothing again).
        if (held && held->FilterAgain && !run.Recheck) held = nullptr;
        if (held) {
            held->MsgNum = number;
        } else {
            numbers.push_back(number);
            positions.push_back(count);
        }
        ++count;
    });
    text.reset(); // freed before the retrieval starts
    account.Mail.DeleteUnmatched();
    run.Engine.Env.Host.SetProgressMax(static_cast<int64_t>(count));
    return true;
}

// Full listing: every message on the server is fetched again.
void FullList(TCheckRun& run, TListing& listing) {
    TAccountItem& account = run.Account;
    int32_t count = account.Plugin->CheckMessages();
    account.Mail.Clear();
    run.Engine.Env.Host.SetProgressMax(count);
    std::vector<int32_t>& numbers = listing.Numbers;
    std::vector<size_t>& positions = listing.Positions;
    for (int32_t i = 1; i <= count; ++i) {
        numbers.push_back(i);
        positions.push_back(static_cast<size_t>(i));
    }
}

void Recount(TAccountItem& account) {
    account.TotalSize = 0;
    account.IgnoredCount = 0;
    for (const TMailItem& item : account.Mail) {
        account.TotalSize += item.Size;
        if (item.Ignored) ++account.IgnoredCount;
    }
}

// The identifiers that the next check counts as not new.
void RememberIds(TAccountItem& account) {
    const TMailItems& mail = account.Mail;
    bool sameIds = account.LastMsgIDs.size() == mail.Count();
    for (const TMailItem& item : mail)
        sameIds = sameIds && account.LastMsgIDs.contains(item.MsgID);
    // An unchanged mailbox keeps its set: building it anew costs an allocation per message.
    if (sameIds) return;
    account.LastMsgIDs.clear();
    for (const TMailItem& item : mail)
        account.LastMsgIDs.insert(item.MsgID);
}

// The important-mail balloon's lines: the new important messages that stay on the server.
// Read before the deletions, whose re-check counts nothing as new any more.
std::string ImportantLines(TEnvironment& env, const TCheckRun& run) {
    std::string lines;
    for (const TMailItem& item : run.Account.Mail) {
        if (!item.Important || !item.New || run.State.PendingDeletions.Contains(item.MsgNum))
            continue;
        lines += FitToWidth(env.Host, item.From, 100) + "\t" +
                 CutToWidth(env.Host, item.Subject, 170) + "\r\n";
    }
    return lines;
}

// Plays the new-mail sound of the checked account (rule sound, account sound, global sound),
// unless the user suspended the sounds.
void PlayNewMailSound(TEngine& engine, TCheckRun& run) {
    TAccountItem& account = run.Account;
    bool onlyIgnored = account.Mail.Count() > 0;
    for (const TMailItem& item : account.Mail)
        if (!item.Ignored) onlyIgnored = false;
    if (!onlyIgnored && !engine.SuspendSound) {
        const std::string& sound = !run.State.RuleSound.empty() ? run.State.RuleSound
                                   : !account.Sound.empty()     ? account.Sound
                                                                : engine.Config.Options.Sound;
        engine.Env.Host.PlaySoundFile(sound);
        if (engine.Config.Options.ShowForm) {
            engine.Env.Host.SelectReviewPage();
            engine.Env.Host.ShowMainWindow();
        }
    }
    run.State.SoundChosen = true;
}

TCheckOutcome RunCheck(TEngine& engine, std::shared_ptr<TAccountItem> holder, bool primary,
                       bool recheck);

// Delete and re-check, after the retrieval, also when it ended with an error: the
// conversation ends, the messages the check condemned are deleted, and one re-check shows
// what is left.
void EndConversation(TEngine& engine, TCheckRun& run, const std::shared_ptr<TAccountItem>& holder) {
    TAccountItem& account = run.Account;
    engine.Env.Host.SetWaitCursor(false);
    DiscardPendingJunk(run); // junked messages never stored stay on the server
    EndChallenges(run);
    if (account.Plugin->Connected()) account.Plugin->Disconnect();
    TCheckState& state = run.State;
    const std::string important = state.ImportantMatched ? ImportantLines(engine.Env, run) : "";
    if (!state.PendingDeletions.Empty()) {
        if (!state.RuleSound.empty()) PlayNewMailSound(engine, run);
        DeleteMessages(engine, account, state.PendingDeletions.Numbers());
        // One re-check shows what is left. No further check follows it, and it does not
        // queue again what just failed to go, so that a deletion the server keeps refusing
        // cannot start an endless chain of checks. It is a check of its own inside this one.
        if (!run.Recheck) RunCheck(engine, holder, false, true);
    }
    // A balloon without a line would say nothing.
    if (!important.empty())
        engine.Env.Host.ShowBalloon("Important", important, 30, TBalloonIcon::Info);
}

// A junk store that cannot be written leaves the unknown senders' mail on the server, which
// is safe, but the user must learn why; so must one whose challenges do not go out.
void ReportJunkingFailures(TCheckRun& run) {
    const TCheckState& state = run.State;
    run.Account.ChallengesFailed = state.ChallengesFailed;
    if (!state.JunkStoreError.empty()) {
        ReportAccountError(run, "Junk store not writable:", state.JunkStoreError, false);
    } else if (state.ChallengesFailed > 0) {
        // The check itself went through: the status says what was not sent, but the account
        // is not in error, so the tray keeps its count and the list its tab.
        TAccountItem& account = run.Account;
        account.Status = "Challenge not sent: " + std::to_string(state.ChallengesFailed) +
                         " challenge(s) could not be sent, the last because: " +
                         TrimBlanks(state.ChallengeError) + run.Engine.Config.StatusSeparator +
                         StatusTime(run.Engine.Env);
        if (run.Number() > 0) run.Engine.Env.Host.RefreshAccountTab(run.Number());
    }
}

// A password that went out without TLS is named on whatever status the check ends with
// ("Checked:", the deletions' count or a failure), so that the user sees it every time.
void AddSecurityNotes(TCheckRun& run) {
    TAccountItem& account = run.Account;
    const std::string before = account.Status;
    for (const auto& [sent, note] :
         {std::pair{account.PasswordInClear, " (password sent without encryption)"},
          std::pair{account.SmtpPasswordInClear, " (SMTP password sent without encryption)"}})
        if (sent && account.Status.find(note) == std::string::npos) account.Status += note;
    if (account.Status != before && run.Number() > 0)
        run.Engine.Env.Host.RefreshAccountTab(run.Number());
}

bool HasNewUnignored(const TAccountItem& account) {
    for (const TMailItem& item : account.Mail)
        if (item.New && !item.Ignored) return true;
    return false;
}

void ReportError(TConfiguration& config, TAccountItem& account, int n, const std::string& title,
                 const std::string& text, bool quiet) {
    account.HasError = true;
    account.Status =
        title + " " + TrimBlanks(text) + config.StatusSeparator + StatusTime(config.Env);
    if (n > 0) config.Env.Host.RefreshAccountTab(n);
    if (quiet || config.Options.NoError) return;
    if (!config.Env.Host.WindowVisible())
        config.Env.Host.ShowBalloon(title, text, 15, TBalloonIcon::Error);
    else
        config.Env.Host.ShowError("Quillmarsh", title + "\r\n\r\n" + text);
}

// Preconditions, first: when the options ask for a connection to the Internet, the check
// does not start without one.
bool Online(TCheckRun& run) {
    THost& host = run.Engine.Env.Host;
    if (run.Engine.Config.Options.CheckOnline && !host.IsOnline()) {
        run.Account.Status = "Not On-Line";
        host.RefreshAccountTab(run.Number());
        return false;
    }
    return true;
}

// Nor while another check or a preview download runs, nor without a protocol; the account's
// status says why.
bool MayStart(TCheckRun& run, bool primary) {
    TFilterData& engine = run.Engine;
    if (engine.Env.Run.Checking() && primary) {
        ReportAccountError(run, "Error:", "Still busy checking", true);
        return false;
    }
    // A preview download holds the account's protocol object and pumps the event loop; a
    // check started from there would share the connection.
    if (engine.Env.Run.Running(TActivity::Previewing)) {
        ReportAccountError(run, "Error:", kBusyPreviewing, true);
        return false;
    }
    if (!run.Account.Plugin) {
        ReportAccountError(run, "Error:", "No protocol defined for account " + run.Account.Name,
                           false);
        return false;
    }
    return true;
}

// The profile stays held for the whole check with its deletions and its re-check: a check
// of another process in between would junk and challenge the same mail again. False when
// it cannot be had (the status says why).
bool HoldProfileFor(TCheckRun& run, TProfileLock::THold& profile) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    try {
        profile = HoldProfile(engine.Config);
    } catch (const EProfileWaitStopped&) {
        account.Status = "User Aborted." + engine.Config.StatusSeparator + StatusTime(engine.Env);
        account.HasError = true;
        engine.Env.Host.RefreshAccountTab(run.Number());
        return false;
    } catch (const EProfileBusy& error) {
        ReportAccountError(run, "Error:", error.what(), false);
        return false;
    }
    return true;
}

// The start of a check that is not a re-check, once the profile is held.
void StartAfresh(TCheckRun& run) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    // What a killed check of any process was writing is of no use to anyone, and holds
    // mail text; while the profile is held no write of ours is under way there.
    RemoveStaleTemporaryFiles(JunkFolder(engine));
    RemoveStaleTemporaryFiles(engine.Env.Folders.AccountsFolder());
    // What the check did stays on the account for both programs to show; the re-check
    // inside a check adds to what the check it belongs to did.
    account.LastCheck = TCheckSummary();
    account.RefusedSmtpCertificate.clear();
    account.SmtpNoStartTls = false;
    account.SmtpPasswordInClear = false;
}

// What the check did goes on the account, on every path out of it.
void KeepSummary(TCheckRun& run) {
    TCheckSummary& summary = run.State.Summary;
    summary.JunkStoreError = run.State.JunkStoreError;
    run.Account.LastCheck.Add(summary);
    if (!run.Recheck) run.Account.LastCheck.Completed = summary.Completed;
}

// Another conversation of the shared protocol object is still open: it ends, and the check
// does not run.
void RefuseSecondConversation(TCheckRun& run) {
    THost& host = run.Engine.Env.Host;
    TAccountItem& account = run.Account;
    account.Status = "Error: Already Connected";
    account.Plugin->Disconnect();
    account.HasError = true;
    host.RefreshAccountTab(run.Number());
    host.ShowProgress(false);
}

// Connect and list: which messages the check fetches. A new process starts from the list of
// the account's last check (read before), so the listing is then a quick one.
TListing ConnectAndList(TEngine& engine, TCheckRun& run) {
    THost& host = engine.Env.Host;
    TAccountItem& account = run.Account;
    host.SetWaitCursor(true);
    ConnectAccount(engine.Config, account);
    if (const int n = run.Number(); n > 0 && host.ShownAccount() == n) host.ClearVisibleList();
    TListing listing;
    if (engine.Config.Options.QuickCheck && !engine.ForceFullCheck && account.UIDLSupported)
        listing.Quick = QuickList(run, listing);
    if (!listing.Quick) FullList(run, listing);
    return listing;
}

// What the listing and the filtering leave: the counts, the identifiers for the next check
// and, when the retrieval went through, the status line.
void TakeStock(TCheckRun& run, const TListing& listing, bool primary, bool retrieved) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    Recount(account);
    // Before deletions the identifiers wait for the re-check, so that it still sees as new
    // what arrived since the previous check.
    if (run.State.PendingDeletions.Empty() || run.Recheck) RememberIds(account);
    if (!engine.Env.Run.StopRequested() && retrieved) {
        if (primary)
            account.Status =
                std::string(listing.Quick ? "Quick Checked:" : "Checked:") + " " +
                StatusTime(engine.Env) +
                (listing.Repeated ? " (the server's message identifiers are not unique)" : "");
        account.HasError = false;
        engine.Env.Host.RefreshAccountTab(run.Number());
    }
}

// Delete and re-check, after a listing that went through to its end. Returns the keys of
// the messages the list of the last check leaves out.
std::unordered_set<std::string> DeleteAndRecheck(TEngine& engine, TCheckRun& run,
                                                 const std::shared_ptr<TAccountItem>& holder) {
    TAccountItem& account = run.Account;
    const TCheckState& state = run.State;
    // What this check removes from the server is not kept even when the removal fails:
    // the next process then fetches and filters it again.
    std::unordered_set<std::string> leaveOut;
    for (int32_t msgNum : state.PendingDeletions.Numbers())
        if (const TMailItem* item = account.Mail.FindByMsgNum(msgNum))
            leaveOut.insert(LastCheckKey(*item));
    // Nor is junk that stayed for want of a copy: the next process junks it again,
    // and so does the next check of this one.
    std::unordered_set<std::string> filterAgain;
    for (int32_t msgNum : state.JunkStayed)
        if (const TMailItem* item = account.Mail.FindByMsgNum(msgNum))
            filterAgain.insert(LastCheckKey(*item));
    leaveOut.insert(filterAgain.begin(), filterAgain.end());
    EndConversation(engine, run, holder);
    if (!filterAgain.empty())
        for (TMailItem& item : account.Mail)
            if (filterAgain.contains(LastCheckKey(item))) item.FilterAgain = true;
    return leaveOut;
}

// Persist: the identifiers, the list of the last check for the next process, whether the
// check went through, and what the status line must add.
void Persist(TCheckRun& run, bool primary, bool completed, bool retrieved,
             const std::unordered_set<std::string>& leaveOut) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    RememberIds(account);
    // Kept for the next process only when the whole check, with its deletions and the
    // re-check after them, went through.
    if (completed && !run.Recheck && !account.HasError && !engine.Env.Run.StopRequested())
        SaveLastCheck(engine.Config, account, leaveOut);
    run.State.Summary.Completed = completed && !account.HasError && !engine.Env.Run.StopRequested();
    if (!engine.Env.Run.StopRequested()) ReportJunkingFailures(run);
    if (primary && retrieved && !engine.Env.Run.StopRequested()) AddSecurityNotes(run);
}

// The phases on the server. True when the listing and the retrieval went through to their
// end; whatever ends them early, the conversation ends and the deletions go before it goes
// on up.
bool CheckOnServer(TEngine& engine, TCheckRun& run, const std::shared_ptr<TAccountItem>& holder,
                   bool primary) {
    bool retrieved = false;
    try {
        const TListing listing = ConnectAndList(engine, run);
        // Filter: each message not yet held is fetched and filtered.
        retrieved = RetrieveAll(run, listing.Numbers, listing.Positions);
        // Store junk and challenge.
        if (!engine.Env.Run.StopRequested()) StorePendingJunk(run, retrieved);
        TakeStock(run, listing, primary, retrieved);
    } catch (...) {
        EndConversation(engine, run, holder);
        throw;
    }
    const bool completed = !engine.Env.Run.StopRequested() && retrieved;
    const std::unordered_set<std::string> leaveOut = DeleteAndRecheck(engine, run, holder);
    Persist(run, primary, completed, retrieved, leaveOut);
    return retrieved;
}

// A lost connection, or Stop, which ends the conversation.
void ReportConnectionFailure(TCheckRun& run, const ENetworkError& error) {
    TFilterData& engine = run.Engine;
    THost& host = engine.Env.Host;
    TAccountItem& account = run.Account;
    if (engine.Env.Run.StopRequested()) {
        account.Status = "User Aborted." + engine.Config.StatusSeparator + StatusTime(engine.Env);
    } else {
        // The dialog does not name the cause; the status line does.
        account.Status = "Connection Error: " + std::string(error.what()) +
                         engine.Config.StatusSeparator + StatusTime(engine.Env);
        if (!engine.Config.Options.NoError) host.ShowConnectionErrorDialog();
    }
    account.HasError = true;
    host.RefreshAccountTab(run.Number());
}

// The check on the server with its network failures, which end it as a failed check; any
// other error goes on up once the progress display is gone.
TCheckOutcome Converse(TEngine& engine, TCheckRun& run, const std::shared_ptr<TAccountItem>& holder,
                       bool primary) {
    THost& host = engine.Env.Host;
    TAccountItem& account = run.Account;
    bool retrieved = false;
    try {
        retrieved = CheckOnServer(engine, run, holder, primary);
    } catch (const ENetworkError& error) {
        host.SetWaitCursor(false);
        ReportConnectionFailure(run, error);
    } catch (...) {
        host.SetWaitCursor(false);
        host.ShowProgress(false);
        throw;
    }
    host.ShowProgress(false);
    if (primary && HasNewUnignored(account)) PlayNewMailSound(engine, run);
    if (!retrieved) return {TCheckEnd::Failed};
    return {TCheckEnd::Checked, account.Mail.Count()};
}

// The junk index is written after every check that talked to the server, also a failed
// one.
void SaveJunkIndexAtEnd(TCheckRun& run) {
    TCheckState& state = run.State;
    try {
        SaveJunkIndex(run.Engine.Config, run.Account);
    } catch (const std::exception& error) {
        // The list stays as it is in memory and is written by the next check; the user
        // learns now why it is not on disk.
        if (state.JunkStoreError.empty()) {
            state.JunkStoreError = error.what();
            ReportAccountError(run, "Junk store not writable:", error.what(), false);
        }
        state.Summary.Completed = false;
    }
}

// One check of the held account; a re-check is the check inside a check that shows what
// its deletions left.
TCheckOutcome RunCheck(TEngine& engine, std::shared_ptr<TAccountItem> holder, bool primary,
                       bool recheck) {
    THost& host = engine.Env.Host;
    TCheckRun run(engine.Filter, holder, recheck);
    TAccountItem& account = run.Account;

    if (!Online(run)) return {TCheckEnd::NotRun};
    run.State.SoundChosen = !primary;
    engine.Filter.JunkNames = TJunkNames();
    // Whether the sound is chosen goes back to the pass over the accounts; a re-check,
    // which is never primary, says nothing about it.
    const TScopeExit soundChoice([&engine, &run] {
        if (!run.Recheck) engine.SoundChosen = run.State.SoundChosen;
    });
    if (!MayStart(run, primary)) return {TCheckEnd::NotRun};

    const auto checking = engine.Env.Run.Enter(TActivity::Checking);
    TProfileLock::THold profile;
    if (!HoldProfileFor(run, profile)) return {TCheckEnd::Failed};
    if (!recheck) StartAfresh(run);
    const TScopeExit keepSummary([&run] { KeepSummary(run); });
    const TScopeExit endOfCheck(
        [&engine] { engine.LastCheckTime = FormatDateTime(engine.Env.Clock.Now(), false); });

    host.ShowProgress(true);
    host.SetProgressPosition(0);
    host.ProcessEvents();
    run.State.JunkRecord = LoadJunkRecord(engine.Config, account);
    if (account.Plugin->Connected()) {
        RefuseSecondConversation(run);
        return {TCheckEnd::NotRun};
    }
    // A new process starts from the list of the account's last check, whichever process
    // made it: the check is then a quick one and only what arrived since is new.
    LoadLastCheck(engine.Config, account);
    const TCheckOutcome outcome = Converse(engine, run, holder, primary);
    SaveJunkIndexAtEnd(run);
    return outcome;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const TCheckOutcome& outcome) {
    switch (outcome.End) {
    case TCheckEnd::NotRun:
        return out << "not run";
    case TCheckEnd::Failed:
        return out << "failed";
    case TCheckEnd::Checked:
        break;
    }
    return out << "checked, " << outcome.Held << " held";
}

std::string StatusTime(const TEnvironment& environment) {
    return FormatDateTime(environment.Clock.Now(), false);
}

void ReportAccountError(TConfiguration& config, TAccountItem& account, const std::string& title,
                        const std::string& text, bool quiet) {
    ReportError(config, account, config.NumberOf(account), title, text, quiet);
}

void ReportAccountError(TCheckRun& run, const std::string& title, const std::string& text,
                        bool quiet) {
    ReportError(run.Engine.Config, run.Account, run.Number(), title, text, quiet);
}

TCheckOutcome CheckAccount(TEngine& engine, TAccountId id, bool primary) {
    return RunCheck(engine, engine.Config.HoldAccount(id), primary, false);
}

void CheckAll(TEngine& engine) {
    THost& host = engine.Env.Host;
    if (engine.Env.Run.Checking()) {
        if (!engine.Config.Options.NoError)
            host.ShowBalloon("Quillmarsh", "Error: Still Busy Checking", 15, TBalloonIcon::Error);
        return;
    }
    if (engine.Env.Run.Running(TActivity::Previewing)) {
        if (!engine.Config.Options.NoError)
            host.ShowBalloon("Quillmarsh", std::string("Error: ") + kBusyPreviewing, 15,
                             TBalloonIcon::Error);
        return;
    }
    if (engine.Config.Options.CheckOnline && !host.IsOnline()) return;
    engine.SoundChosen = false;
    // The accounts checked are those of the list at the start; each is held while it is
    // checked, and shown under the number it has then.
    std::vector<std::shared_ptr<TAccountItem>> accounts;
    for (size_t i = 0; i < engine.Config.Accounts.Count(); ++i)
        accounts.push_back(engine.Config.Accounts.Hold(i));
    for (const auto& account : accounts) {
        if (!account->Enabled || engine.Config.NumberOf(*account) == 0) continue;
        host.ShowAccountState(engine.Config.NumberOf(*account), TAccountState::Checking);
        RunCheck(engine, account, !engine.SoundChosen, false);
        if (const int n = engine.Config.NumberOf(*account); n > 0) {
            host.ShowAccountState(n, TAccountState::Normal);
            if (host.ShownAccount() == n) host.RefreshList(n);
        }
    }
    if (engine.Config.Options.Balloon) {
        for (const TAccountItem& account : engine.Config.Accounts) {
            if (HasNewUnignored(account)) {
                host.ShowMailInfo(true);
                break;
            }
        }
    }
    if (engine.Config.Options.AutoUpdate) RunBlockListFeed(engine.Filter);
}

void StopChecking(TConfiguration& config) {
    for (TAccountItem& account : config.Accounts)
        if (account.Plugin && account.Plugin->Connected()) account.Plugin->Disconnect();
    config.Env.Run.RequestStop();
}

} // namespace qm
