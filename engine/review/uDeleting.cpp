// Spam deletion and the Delete command on rows of the review list, over the server
// deletions of the check cycle's layer.
#include "review/uDeleting.h"

#include "checking/uCheckCycle.h"
#include "config/uProfileState.h"
#include "filtering/uJunkStore.h"
#include "filtering/uRules.h"

#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

namespace qm {
namespace {

// The account's tab shows state, where the account is now; nothing when it left the list.
void ShowState(TConfiguration& config, TAccountId id, TAccountState state) {
    if (const int n = config.NumberOf(id); n > 0) config.Env.Host.ShowAccountState(n, state);
}

void SetStatus(TConfiguration& config, TAccountItem& account, const std::string& status) {
    account.Status = status;
    if (const int n = config.NumberOf(account); n > 0) config.Env.Host.RefreshAccountTab(n);
}

// After a deletion: a negative re-check leaves nothing valid to show.
void AfterRecheck(TConfiguration& config, TAccountId id, const TCheckOutcome& outcome) {
    const int n = config.NumberOf(id);
    if (outcome.Failed() && n > 0 && config.Env.Host.ShownAccount() == n)
        config.Env.Host.ClearVisibleList();
}

std::string ConfirmationWarning(const TConfiguration& config, const TAccountItem& account) {
    if (config.Options.SafeDelete && !account.UIDLSupported)
        return "WARNING: This account does NOT support Safe Delete.\r\n\r\n";
    return {};
}

// The number the row's message has now, 0 when it is no longer held.
int32_t CurrentNumber(TAccountItem& account, const TDeleteRow& row) {
    if (row.UID.empty() && row.MsgID.empty()) return row.MsgNum;
    auto same = [&row](const TMailItem& item) {
        return item.UID == row.UID && item.MsgID == row.MsgID;
    };
    if (const TMailItem* item = account.Mail.FindByMsgNum(row.MsgNum); item && same(*item))
        return row.MsgNum;
    for (const TMailItem& item : std::as_const(account.Mail))
        if (same(item) && item.MsgNum > 0) return item.MsgNum;
    return 0;
}

// The junk rows' entries leave the junk list in one pass; their files, thousands perhaps, are
// deleted with the events running between slices, under the deletion's guard.
size_t RemoveJunkRows(TFilterData& filter, TAccountItem& account,
                      const std::vector<std::string>& fileNames) {
    const std::vector<std::string> paths = TakeJunkEntries(filter, account, fileNames);
    const auto deleting = filter.Env.Run.Enter(TActivity::Deleting);
    std::exception_ptr pumped; // what the events threw, once the files are gone
    const size_t failed = RemoveJunkFiles(paths, [&] {
        if (pumped) return;
        try {
            filter.Env.Host.ProcessEvents();
        } catch (...) {
            pumped = std::current_exception();
        }
    });
    if (pumped) std::rethrow_exception(pumped);
    return failed;
}

} // namespace

std::vector<int32_t> SpamToDelete(const TFilterData& filter, TAccountId id) {
    std::vector<int32_t> numbers;
    for (const TMailItem& item : filter.Config.Account(id).Mail) {
        if (!item.Spam || item.Important) continue;
        bool allowed = false;
        for (const std::string& pattern : filter.Lists.AllowList) {
            if (WildcardMatch(item.FromAddress, pattern)) {
                allowed = true;
                break;
            }
        }
        if (!allowed) numbers.push_back(item.MsgNum);
    }
    return numbers;
}

void DeleteSpam(TEngine& engine, TAccountId id, bool confirm) {
    std::vector<int32_t> numbers = SpamToDelete(engine.Filter, id);
    if (numbers.empty()) return;
    if (DeletionRefused(engine.Config)) return;
    if (confirm) {
        const auto account = engine.Config.HoldAccount(id);
        std::set<std::pair<std::string, std::string>> counted;
        for (int32_t number : numbers)
            if (const TMailItem* item = account->Mail.FindByMsgNum(number))
                counted.emplace(item->UID, item->MsgID);
        if (!engine.Env.Host.AskYesNo("Delete Spam from Server? \r\n\r\nNumber of messages marked "
                                      "as Spam: " +
                                      std::to_string(numbers.size()) +
                                      "\r\nThis will delete all these messages."))
            return;
        // Timers go on while the question is open: a check may have numbered the messages
        // anew or taken marks away, or the account may have been deleted. What goes is what
        // was counted and is spam still, by the number it has now.
        numbers.clear();
        if (engine.Config.NumberOf(id) == 0) return;
        for (int32_t number : SpamToDelete(engine.Filter, id)) {
            const TMailItem* item = account->Mail.FindByMsgNum(number);
            if (item && counted.contains({item->UID, item->MsgID})) numbers.push_back(number);
        }
        if (numbers.empty()) return;
    }
    // Held from the deletion to the end of the check after it, not while the question is open.
    const auto profile = HoldProfile(engine.Config);
    ShowState(engine.Config, id, TAccountState::Deleting);
    DeleteMessages(engine, id, numbers, true);
    const TCheckOutcome outcome = CheckAccount(engine, id, false);
    if (outcome.Failed())
        AfterRecheck(engine.Config, id, outcome);
    else
        ShowState(engine.Config, id, TAccountState::Normal);
}

TDeleteRow DeleteRowOf(const TReviewRow& row) {
    TDeleteRow target;
    target.Junk = row.Junk;
    target.MsgNum = row.Key;
    target.From = row.Cells[kColumnFrom];
    target.To = row.Cells[kColumnTo];
    target.Subject = row.Cells[kColumnSubject];
    target.SizeText = row.Cells[kColumnSize];
    target.FileName = row.FileName;
    return target;
}

TDeleteOutcome DeleteRows(TEngine& engine, TAccountId id, const std::vector<TDeleteRow>& rows) {
    THost& host = engine.Env.Host;
    if (rows.empty()) {
        host.ShowError("Quillmarsh", "No message selected.");
        return TDeleteOutcome::NothingSelected;
    }
    // Held across the question, where the account may leave the list.
    const auto held = engine.Config.HoldAccount(id);
    TAccountItem& account = *held;
    if (DeletionRefused(engine.Config)) return TDeleteOutcome::Refused;
    const std::string warning = ConfirmationWarning(engine.Config, account);
    account.HasError = false;
    host.RefreshAccountTab(engine.Config.NumberOf(id));

    bool failed = false;
    auto reportError = [&](const std::exception& error) {
        failed = true;
        if (dynamic_cast<const EUserAborted*>(&error) ||
            dynamic_cast<const EProfileWaitStopped*>(&error)) {
            account.HasError = true;
            SetStatus(engine.Config, account,
                      "User Aborted." + engine.Config.StatusSeparator + StatusTime(engine.Env));
            return;
        }
        ReportAccountError(engine.Config, account, "Delete Error:", error.what(),
                           engine.Config.Options.NoError);
    };
    auto warnNotDeleted = [&] {
        failed = true;
        host.ShowError("Warning", "Unable to delete e-mail!");
    };
    // The junk rows and the server change what other processes read: the profile is held
    // from the answer to the question to the end of the check that follows.
    TProfileLock::THold profile;
    auto holdProfile = [&] {
        try {
            profile = HoldProfile(engine.Config);
            return true;
        } catch (const std::exception& error) {
            reportError(error);
            return false;
        }
    };

    if (rows.size() == 1) {
        const TDeleteRow& row = rows.front();
        if (engine.Config.Options.DeleteConfirm &&
            !host.AskYesNo(warning + "Delete Message from Server? \r\n\r\nFrom: " + row.From +
                           "\r\nSubject: " + row.Subject))
            return TDeleteOutcome::Declined;
        if (engine.Config.NumberOf(id) == 0)
            return TDeleteOutcome::NothingSelected; // deleted meanwhile
        if (!holdProfile()) return TDeleteOutcome::Failed;
        if (row.Junk) {
            try {
                RemoveJunkEntry(engine.Filter, account, row.FileName);
            } catch (const std::exception&) {
                warnNotDeleted();
            }
        } else if (const int32_t number = CurrentNumber(account, row); number > 0) {
            ShowState(engine.Config, id, TAccountState::Deleting);
            try {
                // Safe Delete's refusal was told.
                if (!DeleteOneMessage(engine, id, number, {})) failed = true;
            } catch (const std::exception& error) {
                reportError(error);
            }
        }
    } else {
        if (engine.Config.Options.DeleteConfirm &&
            !host.AskYesNo(
                warning + "Delete Messages from Server? \r\n\r\nNumber of selected messages: " +
                std::to_string(rows.size()) + "\r\nThis will delete all these selected messages."))
            return TDeleteOutcome::Declined;
        if (engine.Config.NumberOf(id) == 0)
            return TDeleteOutcome::NothingSelected; // deleted meanwhile
        if (!holdProfile()) return TDeleteOutcome::Failed;
        std::vector<int32_t> numbers;
        std::vector<std::string> junkFiles;
        for (const TDeleteRow& row : rows) {
            if (row.Junk) {
                junkFiles.push_back(row.FileName);
            } else if (const int32_t number = CurrentNumber(account, row); number > 0) {
                numbers.push_back(number);
            }
        }
        // Said once for the whole selection.
        if (!junkFiles.empty() && RemoveJunkRows(engine.Filter, account, junkFiles) > 0)
            warnNotDeleted();
        // Junk rows alone need no conversation with the server.
        if (!numbers.empty()) {
            ShowState(engine.Config, id, TAccountState::Deleting);
            try {
                // Safe Delete's refusals were told.
                const int deleted = DeleteMessages(engine, account, numbers, true);
                if (static_cast<size_t>(deleted) < numbers.size()) failed = true;
            } catch (const std::exception& error) {
                reportError(error);
            }
        }
    }

    // The junk index is rewritten and the message numbers renewed by this check.
    if (!account.HasError && engine.Config.NumberOf(id) > 0)
        AfterRecheck(engine.Config, id, CheckAccount(engine, id, false));
    if (const int n = engine.Config.NumberOf(id); n > 0 && host.ShownAccount() == n)
        host.RefreshList(n);
    else
        ShowState(engine.Config, id, TAccountState::Normal);
    return failed ? TDeleteOutcome::Failed : TDeleteOutcome::Deleted;
}

TDeleteOutcome DeleteSelectedRows(TEngine& engine, TAccountId id,
                                  const std::vector<TReviewRow>& rows) {
    if (!rows.empty() && engine.Config.NumberOf(id) == 0) return TDeleteOutcome::NothingSelected;
    std::vector<TDeleteRow> targets;
    targets.reserve(rows.size());
    for (const TReviewRow& row : rows) {
        TDeleteRow target = DeleteRowOf(row);
        if (!row.Junk)
            if (const TMailItem* item = engine.Config.Account(id).Mail.FindByMsgNum(row.Key)) {
                target.UID = item->UID;
                target.MsgID = item->MsgID;
            }
        targets.push_back(std::move(target));
    }
    return DeleteRows(engine, id, targets);
}

} // namespace qm
