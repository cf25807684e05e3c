// The account check cycle: quick check by unique identifiers or full check by count,
// retrieval of what is not yet held, clean-up, and the pass over all accounts.
#include "checking/uCheckCycle.h"

#include "checking/uBlockListFeed.h"
#include "checking/uRetrieval.h"
#include "checking/uServerDeletion.h"
#include "config/uAccountStore.h"
#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uHelpers.h"
#include "filtering/uAutorespond.h"
#include "filtering/uFilter.h"
#include "filtering/uJunkRecord.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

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
bool RetrieveAll(TEngine& engine, int n, const std::vector<int32_t>& numbers,
                 const std::vector<size_t>& positions) {
    TAccountItem& account = engine.Account(n);
    account.Plugin->PlanAhead(PlannedRetrievalCommands(engine, n, numbers));
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (!RetrieveMessage(engine, n, numbers[i])) {
            account.Plugin->PlanAhead({});
            return false;
        }
        engine.Host.SetProgressPosition(static_cast<int64_t>(positions[i]));
        engine.Host.ProcessEvents();
    }
    return true;
}

// Quick check: match held items to the server's identifiers, fetch only the rest.
// Returns false when the identifier list could not be had or cannot be trusted because an
// identifier repeats (then a full check follows; repeated says which).
bool QuickCheck(TEngine& engine, int n, int& result, bool& repeated) {
    TAccountItem& account = engine.Account(n);
    std::optional<TProtocolText> text(std::in_place, *account.Plugin);
    try {
        if (!account.Plugin->UIDL(text->Ref(), -1)) {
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
    auto forEachLine = [listing = text->View()](auto&& onLine) {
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
            repeated = true;
            return false;
        }
    }
    account.Mail->SetAllMsgNum(-1);
    account.Mail->SetAllNew(false);
    std::vector<int32_t> numbers;
    std::vector<size_t> positions;
    size_t count = 0;
    forEachLine([&](std::string_view numberText, std::string_view uid) {
        int32_t number = LineNumber(std::string(numberText));
        if (TMailItem* held = account.Mail->FindUnmatchedByUID(std::string(uid))) {
            held->MsgNum = number;
        } else {
            numbers.push_back(number);
            positions.push_back(count);
        }
        ++count;
    });
    text.reset(); // given back before the retrieval starts
    account.Mail->DeleteUnmatched();
    engine.Host.SetProgressMax(static_cast<int64_t>(count));
    if (!RetrieveAll(engine, n, numbers, positions)) result = -1;
    return true;
}

void FullCheck(TEngine& engine, int n, int& result) {
    TAccountItem& account = engine.Account(n);
    int32_t count = account.Plugin->CheckMessages();
    account.Mail->Clear();
    engine.Host.SetProgressMax(count);
    std::vector<int32_t> numbers;
    std::vector<size_t> positions;
    for (int32_t i = 1; i <= count; ++i) {
        numbers.push_back(i);
        positions.push_back(static_cast<size_t>(i));
    }
    if (!RetrieveAll(engine, n, numbers, positions)) result = -1;
}

void Recount(TAccountItem& account) {
    account.LastMsgIDs.clear();
    account.TotalSize = 0;
    account.IgnoredCount = 0;
    for (const TMailItem& item : *account.Mail) {
        account.LastMsgIDs.insert(item.MsgID);
        account.TotalSize += item.Size;
        if (item.Ignored) ++account.IgnoredCount;
    }
}

void ShowImportantBalloon(TEngine& engine, int n) {
    std::string lines;
    for (const TMailItem& item : *engine.Account(n).Mail) {
        if (!item.Important || !item.New) continue;
        lines += FitToWidth(engine.Host, item.From, 100) + "\t" +
                 CutToWidth(engine.Host, item.Subject, 170) + "\r\n";
    }
    engine.Host.ShowBalloon("Important", lines, 30, TBalloonIcon::Info);
}

// Clean-up after the retrieval, also when it ended with an error.
void CleanUp(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    engine.Host.SetWaitCursor(false);
    engine.Host.RefreshToolbarState();
    DiscardPendingJunk(engine, n); // junked messages never stored stay on the server
    EndChallenges(engine);
    if (account.Plugin->Connected()) account.Plugin->Disconnect();
    TCheckState& state = engine.CheckState;
    bool important = state.ImportantMatched; // the re-check below starts a state of its own
    if (!state.PendingDeletions.empty()) {
        if (!state.RuleSound.empty()) PlayNewMailSound(engine, n);
        DeleteMessages(engine, n, state.PendingDeletions);
        // One re-check shows what is left. No further check follows it, and it does not
        // queue again what just failed to go, so that a deletion the server keeps refusing
        // cannot start an endless chain of checks.
        if (!engine.Rechecking) {
            engine.Rechecking = true;
            struct TEndOfRecheck {
                TEngine& Engine;
                ~TEndOfRecheck() { Engine.Rechecking = false; }
            } endOfRecheck{engine};
            CheckAccount(engine, n, false);
        }
    }
    if (important) ShowImportantBalloon(engine, n);
}

// What went wrong with the junking of one check, kept past the re-check that follows the
// deletions (it starts a check state of its own).
struct TJunkingFailures {
    std::string JunkStoreError;
    int32_t ChallengesFailed = 0;
    std::string ChallengeError;
};

// A junk store that cannot be written leaves the unknown senders' mail on the server, which
// is safe, but the user must learn why; so must one whose challenges do not go out.
void ReportJunkingFailures(TEngine& engine, int n, const TJunkingFailures& failures) {
    engine.Account(n).ChallengesFailed = failures.ChallengesFailed;
    if (!failures.JunkStoreError.empty()) {
        ReportAccountError(engine, n, "Junk store not writable:", failures.JunkStoreError, false);
    } else if (failures.ChallengesFailed > 0) {
        ReportAccountError(
            engine, n, "Challenge not sent:",
            std::to_string(failures.ChallengesFailed) +
                " challenge(s) could not be sent, the last because: " + failures.ChallengeError,
            true);
    }
}

bool HasNewUnignored(const TAccountItem& account) {
    for (const TMailItem& item : *account.Mail)
        if (item.New && !item.Ignored) return true;
    return false;
}

} // namespace

std::string StatusTime(const TEngine& engine) {
    return FormatDateTime(engine.Clock.Now(), false);
}

void ReportAccountError(TEngine& engine, int n, const std::string& title, const std::string& text,
                        bool quiet) {
    TAccountItem& account = engine.Account(n);
    account.HasError = true;
    account.Status = title + " " + TrimBlanks(text) + engine.StatusSeparator + StatusTime(engine);
    engine.Host.RefreshAccountTab(n);
    if (quiet || engine.Options.NoError) return;
    if (!engine.Host.WindowVisible())
        engine.Host.ShowBalloon(title, text, 15, TBalloonIcon::Error);
    else
        engine.Host.ShowError("Quillmarsh", title + "\r\n\r\n" + text);
}

void PlayNewMailSound(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    bool onlyIgnored = account.Mail->Count() > 0;
    for (const TMailItem& item : *account.Mail)
        if (!item.Ignored) onlyIgnored = false;
    if (!onlyIgnored) {
        const std::string& sound = !engine.CheckState.RuleSound.empty()
                                       ? engine.CheckState.RuleSound
                                   : !account.Sound.empty() ? account.Sound
                                                            : engine.Options.Sound;
        engine.Host.PlaySoundFile(sound);
        if (engine.Options.ShowForm) engine.Host.ShowMainWindow();
    }
    engine.CheckState.SoundChosen = true;
}

int CheckAccount(TEngine& engine, int n, bool primary) {
    THost& host = engine.Host;
    TAccountItem& account = engine.Account(n);
    TCheckState& state = engine.CheckState;

    if (engine.Options.CheckOnline && !host.IsOnline()) {
        account.Status = "Not On-Line";
        host.RefreshAccountTab(n);
        return 0;
    }
    state.SoundChosen = !primary;
    state.RuleSound.clear();
    state.PendingDeletions.clear();
    state.ImportantMatched = false;
    state.JunkNames = TJunkNames();
    state.JunkStoreError.clear();
    state.ChallengesFailed = 0;
    state.ChallengeError.clear();
    state.SmtpGaveUp.clear();

    if (engine.Busy && primary) {
        ReportAccountError(engine, n, "Error:", "Still busy checking", true);
        return 0;
    }
    if (!account.Plugin) {
        ReportAccountError(engine, n, "Error:", "No protocol defined for account " + account.Name,
                           false);
        return 0;
    }

    engine.Busy = true;
    engine.AbortRequested = false;
    int result = 0;
    bool saveJunkIndex = true;
    struct TEndOfCheck { // reached on every path
        TEngine& Engine;
        ~TEndOfCheck() {
            Engine.LastCheckTime = FormatDateTime(Engine.Clock.Now(), false);
            Engine.Busy = false;
        }
    } endOfCheck{engine};

    host.ShowProgress(true);
    host.SetProgressPosition(0);
    host.ProcessEvents();
    state.JunkRecord = LoadJunkRecord(engine, n);

    if (account.Plugin->Connected()) {
        // Another conversation of the shared protocol object is still open.
        account.Status = "Error: Already Connected";
        account.Plugin->Disconnect();
        account.HasError = true;
        host.RefreshAccountTab(n);
        host.ShowProgress(false);
        saveJunkIndex = false;
    } else {
        try {
            TJunkingFailures failures;
            try {
                host.SetWaitCursor(true);
                ConnectAccount(engine, n);
                if (host.ShownAccount() == n) host.ClearVisibleList();
                bool quick = false;
                bool repeated = false;
                if (engine.Options.QuickCheck && !engine.ForceFullCheck && account.UIDLSupported)
                    quick = QuickCheck(engine, n, result, repeated);
                if (!quick) FullCheck(engine, n, result);
                if (!engine.AbortRequested) StorePendingJunk(engine, n, result != -1);
                Recount(account);
                if (!engine.AbortRequested && result != -1) {
                    if (primary)
                        account.Status =
                            std::string(quick ? "Quick Checked:" : "Checked:") + " " +
                            StatusTime(engine) +
                            (repeated ? " (the server's message identifiers are not unique)" : "");
                    account.HasError = false;
                    host.RefreshAccountTab(n);
                }
                failures = {state.JunkStoreError, state.ChallengesFailed, state.ChallengeError};
            } catch (...) {
                CleanUp(engine, n);
                throw;
            }
            CleanUp(engine, n);
            if (!engine.AbortRequested) ReportJunkingFailures(engine, n, failures);
        } catch (const ENetworkError& error) {
            host.SetWaitCursor(false);
            if (engine.AbortRequested) {
                account.Status = "User Aborted." + engine.StatusSeparator + StatusTime(engine);
            } else {
                // The dialog does not name the cause; the status line does.
                account.Status = "Connection Error: " + std::string(error.what()) +
                                 engine.StatusSeparator + StatusTime(engine);
                if (!engine.Options.NoError) host.ShowConnectionErrorDialog();
            }
            account.HasError = true;
            host.RefreshAccountTab(n);
            result = -1;
        } catch (...) {
            host.SetWaitCursor(false);
            host.ShowProgress(false);
            throw;
        }
        host.ShowProgress(false);
        if (primary && HasNewUnignored(account)) PlayNewMailSound(engine, n);
        if (result != -1) result = static_cast<int>(account.Mail->Count());
    }
    if (saveJunkIndex) {
        try {
            SaveJunkIndex(engine, n);
        } catch (const std::exception&) {
            // The index is written again after the next check.
        }
    }
    return result;
}

void CheckAll(TEngine& engine) {
    THost& host = engine.Host;
    if (engine.Busy) {
        if (!engine.Options.NoError)
            host.ShowBalloon("Quillmarsh", "Error: Still Busy Checking", 15, TBalloonIcon::Error);
        return;
    }
    if (engine.Options.CheckOnline && !host.IsOnline()) return;
    engine.CheckState.SoundChosen = false;
    for (int n = 1; n <= engine.AccountCount(); ++n) {
        if (!engine.Account(n).Enabled) continue;
        host.ShowAccountState(n, TAccountState::Checking);
        CheckAccount(engine, n, !engine.CheckState.SoundChosen);
        host.ShowAccountState(n, TAccountState::Normal);
        if (host.ShownAccount() == n) host.RefreshList(n);
    }
    if (engine.Options.Balloon) {
        for (const TAccountItem& account : engine.Accounts) {
            if (HasNewUnignored(account)) {
                host.ShowMailInfo(true);
                break;
            }
        }
    }
    if (engine.Options.AutoUpdate) RunBlockListFeed(engine);
}

void StopChecking(TEngine& engine) {
    for (TAccountItem& account : engine.Accounts)
        if (account.Plugin && account.Plugin->Connected()) account.Plugin->Disconnect();
    engine.AbortRequested = true;
    engine.Busy = false;
    engine.Deleting = false;
}

} // namespace qm
