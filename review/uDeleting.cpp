// Server deletions with Safe Delete, spam deletion and the Delete command of the review list.
#include "review/uDeleting.h"

#include "checking/uCheckCycle.h"
#include "filtering/uJunkStore.h"
#include "filtering/uRules.h"

#include <stdexcept>

namespace qm {
namespace {

const char* const kSafeDeleteRefusal =
    "Message identifiers don't match.\r\nThe Safe Delete option prevented deletion of this "
    "message.";

const char* const kNoIdentifiers =
    "This server gives no message identifiers, so Safe Delete cannot protect a deletion "
    "there.\r\nTurn Safe Delete off to delete messages on this server.";

const char* const kRepeatedIdentifier =
    "The server gives this message the same identifier as another one.\r\nThe Safe Delete "
    "option prevented deletion of this message.";

void CheckAccountNumber(const TEngine& engine, int n) {
    if (n < 1 || n > engine.AccountCount())
        throw std::out_of_range("no account number " + std::to_string(n));
}

// The placeholder an identifier request leaves when it failed: "Error" and 0 to 9999.
bool IsUidPlaceholder(const std::string& uid) {
    if (uid.size() < 6 || uid.size() > 9 || uid.compare(0, 5, "Error") != 0) return false;
    for (size_t i = 5; i < uid.size(); ++i)
        if (uid[i] < '0' || uid[i] > '9') return false;
    return true;
}

// Deleting is true from the connection to the disconnection of one pass. Stop clears it
// early; that is how the pass learns it was stopped.
class TDeletionPass {
public:
    explicit TDeletionPass(TEngine& engine) : Engine_(engine) { Engine_.Deleting = true; }
    ~TDeletionPass() { Engine_.Deleting = false; }
    TDeletionPass(const TDeletionPass&) = delete;
    TDeletionPass& operator=(const TDeletionPass&) = delete;
    bool Stopped() const { return !Engine_.Deleting; }

private:
    TEngine& Engine_;
};

// Connects account n, runs body, and disconnects on every path. A network error after Stop
// becomes EUserAborted.
template <class F>
void WithConnection(TEngine& engine, int n, const TDeletionPass& pass, F&& body) {
    TPluginProtocol* plugin = engine.Account(n).Plugin;
    if (!plugin) throw EPluginError("No protocol defined for account " + engine.Account(n).Name);
    auto disconnect = [plugin] {
        try {
            plugin->Disconnect();
        } catch (const std::exception&) {
            // The connection is gone either way; the first error is the one to report.
        }
    };
    try {
        ConnectAccount(engine, n);
        body();
        // With POP3 the deletions take effect only now (RFC 1939 section 6: the UPDATE
        // state), and only the answer to QUIT confirms them: its failure is the pass's.
        plugin->Disconnect();
    } catch (const ENetworkError&) {
        disconnect();
        if (pass.Stopped()) throw EUserAborted();
        throw;
    } catch (...) {
        disconnect();
        throw;
    }
}

// The identifiers more than one message carries in this session (the server keeps the
// mailbox fixed for the session: RFC 1939 section 8); empty when Safe Delete does not ask
// the server.
std::set<std::string> RepeatedIdentifiers(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    std::set<std::string> repeated;
    if (!engine.Options.SafeDelete || !account.UIDLSupported) return repeated;
    TProtocolText text(*account.Plugin);
    if (!account.Plugin->UIDL(text.Ref(), -1)) {
        account.UIDLSupported = false;
        return repeated;
    }
    std::set<std::string_view> seen;
    std::string_view rest = text.View();
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        std::string_view uid = line.substr(blank + 1);
        if (!seen.insert(uid).second) repeated.emplace(uid);
    }
    return repeated;
}

void SetStatus(TEngine& engine, int n, const std::string& status) {
    engine.Account(n).Status = status;
    engine.Host.RefreshAccountTab(n);
}

// After a deletion: a negative re-check leaves nothing valid to show.
void AfterRecheck(TEngine& engine, int n, int result) {
    if (result < 0 && engine.Host.ShownAccount() == n) engine.Host.ClearVisibleList();
}

std::string ConfirmationWarning(const TEngine& engine, int n) {
    if (engine.Options.SafeDelete &&
        !engine.Accounts.Items(static_cast<size_t>(n - 1)).UIDLSupported)
        return "WARNING: This account does NOT support Safe Delete.\r\n\r\n";
    return {};
}

} // namespace

bool DeletionRefused(TEngine& engine) {
    const bool quiet = engine.Options.NoError;
    if (engine.Deleting) {
        if (!quiet)
            engine.Host.ShowBalloon("Quillmarsh", "Still busy deleting other messages.", 15,
                                    TBalloonIcon::Error);
        return true;
    }
    if (engine.Busy) {
        if (!quiet)
            engine.Host.ShowBalloon("Quillmarsh", "Error: Still Busy Checking", 15,
                                    TBalloonIcon::Error);
        return true;
    }
    return false;
}

bool SafeDeleteCheck(TEngine& engine, int n, int32_t msgNum, const std::string& expectedUID,
                     const TDeletionPassInfo& passInfo) {
    CheckAccountNumber(engine, n);
    TAccountItem& account = engine.Account(n);
    bool pass = false;
    const char* refusal = kSafeDeleteRefusal;
    std::string expected = expectedUID;
    const TMailItem* held = nullptr;
    if (expected.empty()) {
        held = account.Mail->FindByMsgNum(msgNum);
        if (held) expected = held->UID;
    }
    if (!expectedUID.empty() || held) {
        if (engine.Options.SafeDelete && account.UIDLSupported) {
            const std::string current = FetchUID(engine, n, msgNum);
            const bool failed = IsUidPlaceholder(current);
            // A request that failed because the connection went away says nothing about
            // this message; the pass ends instead of reporting a mismatch for every message.
            if (failed && account.UIDLSupported && !account.Plugin->Connected())
                throw EConnectionLost("Connection closed");
            // Two placeholders may be equal by chance, and an empty identifier identifies
            // nothing: neither may let a deletion through. Nor may one that several
            // messages carry.
            pass = !current.empty() && !failed && current == expected &&
                   !passInfo.Repeated.contains(current);
            if (failed && !account.UIDLSupported && passInfo.ByUser)
                refusal = kNoIdentifiers;
            else if (!failed && passInfo.Repeated.contains(current))
                refusal = kRepeatedIdentifier;
        } else if (engine.Options.SafeDelete && passInfo.ByUser) {
            refusal = kNoIdentifiers;
        } else {
            pass = true;
        }
    }
    if (!pass) ReportAccountError(engine, n, "Error:", refusal, engine.Options.NoError);
    return pass;
}

bool DeleteOneMessage(TEngine& engine, int n, int32_t msgNum, const std::string& expectedUID) {
    CheckAccountNumber(engine, n);
    if (DeletionRefused(engine)) return false;
    TDeletionPass pass(engine);
    bool deleted = false;
    WithConnection(engine, n, pass, [&] {
        TDeletionPassInfo info{true, RepeatedIdentifiers(engine, n)};
        if (!SafeDeleteCheck(engine, n, msgNum, expectedUID, info)) return;
        if (pass.Stopped()) throw EUserAborted();
        engine.Account(n).Plugin->Delete(msgNum);
        deleted = true;
    });
    if (deleted) SetStatus(engine, n, "1 message deleted.");
    return deleted;
}

int DeleteMessages(TEngine& engine, int n, const std::vector<int32_t>& msgNums, bool byUser) {
    CheckAccountNumber(engine, n);
    if (engine.Deleting) {
        // The check cycle may get here while a deletion the user started holds the
        // connection; what it condemned stays on the server until its next check.
        if (!engine.Options.NoError)
            engine.Host.ShowBalloon("Quillmarsh", "Still busy deleting other messages.", 15,
                                    TBalloonIcon::Error);
        return 0;
    }
    TDeletionPass pass(engine);
    int count = 0;
    WithConnection(engine, n, pass, [&] {
        TDeletionPassInfo info{byUser, RepeatedIdentifiers(engine, n)};
        for (int32_t msgNum : msgNums) {
            if (pass.Stopped()) throw EUserAborted();
            if (!SafeDeleteCheck(engine, n, msgNum, {}, info)) continue;
            if (pass.Stopped()) throw EUserAborted();
            engine.Account(n).Plugin->Delete(msgNum);
            ++count;
        }
    });
    SetStatus(engine, n, std::to_string(count) + " message(s) deleted.");
    return count;
}

std::vector<int32_t> SpamToDelete(const TEngine& engine, int n) {
    CheckAccountNumber(engine, n);
    std::vector<int32_t> numbers;
    for (const TMailItem& item : *engine.Accounts.Items(static_cast<size_t>(n - 1)).Mail) {
        if (!item.Spam || item.Important) continue;
        bool allowed = false;
        for (const std::string& pattern : engine.Lists.AllowList) {
            if (WildcardMatch(item.FromAddress, pattern)) {
                allowed = true;
                break;
            }
        }
        if (!allowed) numbers.push_back(item.MsgNum);
    }
    return numbers;
}

void DeleteSpam(TEngine& engine, int n, bool confirm) {
    const std::vector<int32_t> numbers = SpamToDelete(engine, n);
    if (numbers.empty()) return;
    if (DeletionRefused(engine)) return;
    if (confirm && !engine.Host.AskYesNo(
                       "Delete Spam from Server? \r\n\r\nNumber of messages marked as "
                       "Spam: " +
                       std::to_string(numbers.size()) + "\r\nThis will delete all these messages."))
        return;
    engine.Host.ShowAccountState(n, TAccountState::Deleting);
    DeleteMessages(engine, n, numbers, true);
    const int result = CheckAccount(engine, n, false);
    if (result < 0)
        AfterRecheck(engine, n, result);
    else
        engine.Host.ShowAccountState(n, TAccountState::Normal);
}

void DeleteRows(TEngine& engine, int n, const std::vector<TDeleteRow>& rows) {
    THost& host = engine.Host;
    if (rows.empty()) {
        host.ShowError("Quillmarsh", "No message selected.");
        return;
    }
    CheckAccountNumber(engine, n);
    if (DeletionRefused(engine)) return;
    const std::string warning = ConfirmationWarning(engine, n);
    engine.Account(n).HasError = false;
    host.RefreshAccountTab(n);

    auto reportError = [&](const std::exception& error) {
        if (dynamic_cast<const EUserAborted*>(&error)) {
            engine.Account(n).HasError = true;
            SetStatus(engine, n, "User Aborted." + engine.StatusSeparator + StatusTime(engine));
            return;
        }
        ReportAccountError(engine, n, "Delete Error:", error.what(), engine.Options.NoError);
    };

    if (rows.size() == 1) {
        const TDeleteRow& row = rows.front();
        if (engine.Options.DeleteConfirm &&
            !host.AskYesNo(warning + "Delete Message from Server? \r\n\r\nFrom: " + row.From +
                           "\r\nSubject: " + row.Subject))
            return;
        if (row.Junk) {
            try {
                RemoveJunkEntry(engine, n, row.From, row.To, row.Subject, row.SizeText,
                                row.FileName);
            } catch (const std::exception&) {
                host.ShowError("Warning", "Unable to delete e-mail!");
            }
        } else {
            host.ShowAccountState(n, TAccountState::Deleting);
            try {
                DeleteOneMessage(engine, n, row.MsgNum, {});
            } catch (const std::exception& error) {
                reportError(error);
            }
        }
    } else {
        if (engine.Options.DeleteConfirm &&
            !host.AskYesNo(
                warning + "Delete Messages from Server? \r\n\r\nNumber of selected messages: " +
                std::to_string(rows.size()) + "\r\nThis will delete all these selected messages."))
            return;
        std::vector<int32_t> numbers;
        for (const TDeleteRow& row : rows) {
            if (!row.Junk) {
                numbers.push_back(row.MsgNum);
                continue;
            }
            try {
                RemoveJunkEntry(engine, n, row.From, row.To, row.Subject, row.SizeText,
                                row.FileName);
            } catch (const std::exception&) {
                host.ShowError("Warning", "Unable to delete e-mail!");
            }
        }
        // Junk rows alone need no conversation with the server.
        if (!numbers.empty()) {
            host.ShowAccountState(n, TAccountState::Deleting);
            try {
                DeleteMessages(engine, n, numbers, true);
            } catch (const std::exception& error) {
                reportError(error);
            }
        }
    }

    // The junk index is rewritten and the message numbers renewed by this check.
    if (!engine.Account(n).HasError) AfterRecheck(engine, n, CheckAccount(engine, n, false));
    if (host.ShownAccount() == n)
        host.RefreshList(n);
    else
        host.ShowAccountState(n, TAccountState::Normal);
}

} // namespace qm
