// Server deletions with Safe Delete: one pass over one connection, the identifiers
// compared before each DELE, and the deletions confirmed by the server's answer to QUIT.
#include "checking/uServerDeletion.h"

#include "checking/uCheckCycle.h"
#include "config/uConnection.h"
#include "config/uProfileState.h"

#include <charconv>
#include <stdexcept>
#include <unordered_map>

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

// A deletion runs from the connection to the disconnection of one pass; Stop asks it to end.
// It holds the profile from start to end: another process must not check or delete on the
// same mailbox meanwhile.
class TDeletionPass {
public:
    explicit TDeletionPass(TEngine& engine)
        : Engine_(engine), Scope_(engine.Env.Run.Enter(TActivity::Deleting)),
          Profile_(HoldProfileFor(engine)) {}
    bool Stopped() const { return Engine_.Env.Run.StopRequested(); }

private:
    // Stop during the wait for the profile ends the deletion as Stop does.
    static TProfileLock::THold HoldProfileFor(TEngine& engine) {
        try {
            return HoldProfile(engine.Config);
        } catch (const EProfileWaitStopped&) {
            throw EUserAborted();
        }
    }
    TEngine& Engine_;
    TRunState::TScope Scope_;
    TProfileLock::THold Profile_;
};

// Connects the account, runs body, and disconnects on every path. A network error after
// Stop becomes EUserAborted.
template <class F>
void WithConnection(TConfiguration& config, TAccountItem& account, const TDeletionPass& pass,
                    F&& body) {
    TMailProtocol* plugin = account.Plugin;
    if (!plugin) throw EPluginError("No protocol defined for account " + account.Name);
    auto disconnect = [plugin] {
        try {
            plugin->Disconnect();
        } catch (const std::exception&) {
            // The connection is gone either way; the first error is the one to report.
        }
    };
    try {
        ConnectAccount(config, account);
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

// Each message's identifier by number, from this session's listing.
using TIdentifiers = std::unordered_map<int32_t, std::string>;

// The identifiers more than one message carries in this session (the server keeps the
// mailbox fixed for the session: RFC 1939 section 8); empty when Safe Delete does not ask
// the server. With listed, also every message's identifier by number, which within the
// session is what UIDL n would answer (RFC 1939 section 7).
std::set<std::string> RepeatedIdentifiers(TConfiguration& config, TAccountItem& account,
                                          TIdentifiers* listed = nullptr) {
    std::set<std::string> repeated;
    if (!config.Options.SafeDelete || !account.UIDLSupported) return repeated;
    const TRetrieved listing = account.Plugin->UIDL(-1);
    if (!listing.Given) {
        account.UIDLSupported = false;
        return repeated;
    }
    std::set<std::string_view> seen;
    std::string_view rest = listing.Text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        std::string_view uid = line.substr(blank + 1);
        if (!seen.insert(uid).second) repeated.emplace(uid);
        int32_t msgNum = 0;
        std::string_view number = line.substr(0, blank);
        if (listed && std::from_chars(number.data(), number.data() + number.size(), msgNum).ptr ==
                          number.data() + number.size())
            listed->emplace(msgNum, uid);
    }
    return repeated;
}

void SetStatus(TConfiguration& config, TAccountItem& account, const std::string& status) {
    account.Status = status;
    if (const int n = config.NumberOf(account); n > 0) config.Env.Host.RefreshAccountTab(n);
}

// The refusals of one deletion session, reported once when it ends: a session that meets
// many refused messages says so in one error, not in one box or balloon each.
class TRefusals {
public:
    void Add(const char* refusal) {
        if (Count_++ == 0) First_ = refusal;
    }
    void Report(TEngine& engine, TAccountItem& account) const {
        if (Count_ == 0) return;
        const std::string text =
            Count_ == 1
                ? std::string(First_)
                : std::to_string(Count_) + " messages were not deleted. The first:\r\n" + First_;
        ReportAccountError(engine.Config, account, "Error:", text, engine.Config.Options.NoError);
    }

private:
    size_t Count_ = 0;
    const char* First_ = nullptr;
};

// Whether message msgNum of the account may be deleted now; the connection must be open. An
// empty expectedUID means the UID recorded for the held message with that number (no held
// message: refused without asking the server). With SafeDelete on and identifiers supported
// the server's identifier must equal it exactly and not be in pass.Repeated. Throws
// ENetworkError when the connection is lost while asking. listed: the session's identifiers
// by number, compared instead of asking UIDL n. A refusal goes to refusals when given, else
// it is reported now as an account error.
bool SafeDeleteCheck(TEngine& engine, TAccountItem& account, int32_t msgNum,
                     const std::string& expectedUID, const TDeletionPassInfo& passInfo,
                     const TIdentifiers* listed = nullptr, TRefusals* refusals = nullptr) {
    bool pass = false;
    const char* refusal = kSafeDeleteRefusal;
    std::string expected = expectedUID;
    const TMailItem* held = nullptr;
    if (expected.empty()) {
        held = account.Mail.FindByMsgNum(msgNum);
        if (held) expected = held->UID;
    }
    if (!expectedUID.empty() || held) {
        if (engine.Config.Options.SafeDelete && account.UIDLSupported) {
            std::string current;
            if (!listed) {
                current = FetchUID(account, msgNum).value_or(std::string());
            } else if (const auto found = listed->find(msgNum); found != listed->end()) {
                current = found->second;
            }
            // An identifier that looks like the placeholder of a failed request counts as one.
            const bool failed = current.empty() || IsUidPlaceholder(current);
            // A request that failed because the connection went away says nothing about
            // this message; the pass ends instead of reporting a mismatch for every message.
            if (failed && account.UIDLSupported && !account.Plugin->Connected())
                throw EConnectionLost("Connection closed");
            // An empty identifier identifies nothing and may not let a deletion through. Nor
            // may one that several messages carry.
            pass = !failed && current == expected && !passInfo.Repeated.contains(current);
            if (failed && !account.UIDLSupported && passInfo.ByUser)
                refusal = kNoIdentifiers;
            else if (!failed && passInfo.Repeated.contains(current))
                refusal = kRepeatedIdentifier;
        } else if (engine.Config.Options.SafeDelete && passInfo.ByUser) {
            refusal = kNoIdentifiers;
        } else {
            pass = true;
        }
    }
    if (!pass) {
        TRefusals own;
        (refusals ? *refusals : own).Add(refusal);
        own.Report(engine, account);
    }
    return pass;
}

// Every identifier compared against the session's listing first, then the DELEs of those
// that passed in one pipelined window: a round trip or two for the whole batch, where one
// UIDL n and one DELE n each cost one per message.
int DeletePipelined(TEngine& engine, TAccountItem& account, const std::vector<int32_t>& msgNums,
                    bool byUser, const TDeletionPass& pass, TRefusals& refusals) {
    TIdentifiers listed;
    TDeletionPassInfo info{byUser, RepeatedIdentifiers(engine.Config, account, &listed)};
    std::vector<int32_t> passed;
    passed.reserve(msgNums.size());
    for (int32_t msgNum : msgNums) {
        if (pass.Stopped()) throw EUserAborted();
        if (SafeDeleteCheck(engine, account, msgNum, {}, info, &listed, &refusals))
            passed.push_back(msgNum);
    }
    const size_t deleted = account.Plugin->DeleteMany(passed, [&pass] { return pass.Stopped(); });
    if (pass.Stopped()) throw EUserAborted();
    return static_cast<int>(deleted);
}

// One deletion session: connects, deletes what passes, disconnects; count says how many went.
void DeleteInSession(TEngine& engine, TAccountItem& account, const std::vector<int32_t>& msgNums,
                     bool byUser, const TDeletionPass& pass, TRefusals& refusals, int& count);

} // namespace

bool DeletionRefused(TConfiguration& config) {
    const bool quiet = config.Options.NoError;
    if (config.Env.Run.Deleting()) {
        if (!quiet)
            config.Env.Host.ShowBalloon("Quillmarsh", "Still busy deleting other messages.", 15,
                                        TBalloonIcon::Error);
        return true;
    }
    if (config.Env.Run.Checking()) {
        if (!quiet)
            config.Env.Host.ShowBalloon("Quillmarsh", "Error: Still Busy Checking", 15,
                                        TBalloonIcon::Error);
        return true;
    }
    // The preview's download holds the account's connection.
    if (config.Env.Run.Running(TActivity::Previewing)) {
        if (!quiet)
            config.Env.Host.ShowBalloon("Quillmarsh", kBusyPreviewing, 15, TBalloonIcon::Error);
        return true;
    }
    return false;
}

bool DeleteOneMessage(TEngine& engine, TAccountId id, int32_t msgNum,
                      const std::string& expectedUID) {
    engine.Config.Account(id); // refuses an unknown account
    if (DeletionRefused(engine.Config)) return false;
    const auto holder = engine.Config.HoldAccount(id);
    TAccountItem& account = *holder;
    TDeletionPass pass(engine);
    bool deleted = false;
    WithConnection(engine.Config, account, pass, [&] {
        TDeletionPassInfo info{true, RepeatedIdentifiers(engine.Config, account)};
        if (!SafeDeleteCheck(engine, account, msgNum, expectedUID, info)) return;
        if (pass.Stopped()) throw EUserAborted();
        account.Plugin->Delete(msgNum);
        deleted = true;
    });
    if (deleted) SetStatus(engine.Config, account, "1 message deleted.");
    return deleted;
}

int DeleteMessages(TEngine& engine, TAccountId id, const std::vector<int32_t>& msgNums,
                   bool byUser) {
    const auto holder = engine.Config.HoldAccount(id);
    return DeleteMessages(engine, *holder, msgNums, byUser);
}

int DeleteMessages(TEngine& engine, TAccountItem& account, const std::vector<int32_t>& msgNums,
                   bool byUser) {
    if (engine.Env.Run.Deleting()) {
        // The check cycle may get here while a deletion the user started holds the
        // connection; what it condemned stays on the server until its next check.
        if (!engine.Config.Options.NoError)
            engine.Env.Host.ShowBalloon("Quillmarsh", "Still busy deleting other messages.", 15,
                                        TBalloonIcon::Error);
        return 0;
    }
    TDeletionPass pass(engine);
    int count = 0;
    TRefusals refusals;
    // Reported once the session is over, whichever way it ended.
    try {
        DeleteInSession(engine, account, msgNums, byUser, pass, refusals, count);
    } catch (...) {
        refusals.Report(engine, account);
        throw;
    }
    refusals.Report(engine, account);
    SetStatus(engine.Config, account, std::to_string(count) + " message(s) deleted.");
    return count;
}

namespace {

void DeleteInSession(TEngine& engine, TAccountItem& account, const std::vector<int32_t>& msgNums,
                     bool byUser, const TDeletionPass& pass, TRefusals& refusals, int& count) {
    WithConnection(engine.Config, account, pass, [&] {
        if (account.Plugin->PipelinesDeletions()) {
            count = DeletePipelined(engine, account, msgNums, byUser, pass, refusals);
            return;
        }
        TDeletionPassInfo info{byUser, RepeatedIdentifiers(engine.Config, account)};
        for (int32_t msgNum : msgNums) {
            if (pass.Stopped()) throw EUserAborted();
            if (!SafeDeleteCheck(engine, account, msgNum, {}, info, nullptr, &refusals)) continue;
            if (pass.Stopped()) throw EUserAborted();
            account.Plugin->Delete(msgNum);
            ++count;
        }
    });
}

} // namespace

} // namespace qm
