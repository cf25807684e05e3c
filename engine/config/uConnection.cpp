// Binding accounts to protocol objects and connecting them.
#include "config/uConnection.h"

#include "core/uErrors.h"
#include "core/uPluginPOP3.h"
#include "core/uText.h"

#include <algorithm>
#include <random>

namespace qm {

void BindProtocol(TConfiguration& config, TAccountItem& account) {
    // Entry 0 serves an unknown or empty protocol name. The comparison is exact, so "pop3" does
    // not match "POP3".
    TMailProtocol* plugin = config.ProtocolTable.front().Plugin;
    for (const TProtocol& entry : config.ProtocolTable) {
        if (entry.Name == account.Protocol) {
            plugin = entry.Plugin;
            break;
        }
    }
    account.Plugin = plugin;
    // Progress is shown only by the message preview; the check cycle needs no callback.
    plugin->SetOnWork(nullptr);
}

void ConnectAccount(TConfiguration& config, TAccountItem& account) {
    // Security and pipelining apply only to the built-in POP3. They are set before every
    // connection, so changed settings take effect at the next one.
    if (auto* pop3 = dynamic_cast<TPluginPOP3*>(account.Plugin)) {
        pop3->SetSecurity(account.Security, account.CertPin);
        pop3->SetPipelining(config.Options.Pipelining != 0);
    }
    // The last outcome is cleared first. After success ConnectProblem is None, and so it is after
    // a failure of a type not caught below.
    account.ConnectProblem = TConnectProblem::None;
    account.RefusedCertificate.clear();
    account.PasswordInClear = false;
    // TimeOut is in seconds and the call takes milliseconds: 120 becomes 120000. Each recognised
    // failure is recorded on the account and then rethrown, so the caller still sees it.
    try {
        account.Plugin->Connect(account.Server, account.Port, account.Protocol, account.Login,
                                account.Password, config.Options.TimeOut * 1000);
    } catch (const ELoginRefused&) {
        account.ConnectProblem = TConnectProblem::LoginRefused;
        throw;
    } catch (const ECertificateRefused& error) {
        account.ConnectProblem = TConnectProblem::CertificateRefused;
        account.RefusedCertificate = error.Fingerprint;
        throw;
    } catch (const ENoGreeting&) {
        account.ConnectProblem = TConnectProblem::NoGreeting;
        throw;
    } catch (const EPlainTextAnswer&) {
        account.ConnectProblem = TConnectProblem::PlainTextAnswer;
        throw;
    } catch (const ENoStartTls&) {
        account.ConnectProblem = TConnectProblem::NoStartTls;
        throw;
    }
    // Only the built-in POP3 can tell; a plug-in keeps its connection to itself.
    if (auto* pop3 = dynamic_cast<TPluginPOP3*>(account.Plugin))
        account.PasswordInClear = !pop3->IsTls();
}

std::optional<std::string> FetchUID(TAccountItem& account, int32_t msgNum) {
    // Once a server has shown it lacks UIDL, no further request is sent.
    if (!account.UIDLSupported) return std::nullopt;
    try {
        const TRetrieved listed = account.Plugin->UIDL(msgNum);
        // Given false means the server did not answer the command, so UIDLSupported is cleared. An
        // empty answer returns nothing but keeps the flag.
        if (listed.Given) {
            if (!listed.Text.empty()) {
                // The first line has the form "number identifier". Text after the first space is
                // the identifier: "3 abc" gives "abc".
                std::string firstLine = SplitBefore(listed.Text, "\r\n");
                return SplitAfter(firstLine, " ");
            }
        } else {
            account.UIDLSupported = false;
        }
    } catch (const ENetworkError&) {
        // A failed request leaves UIDLSupported as it was.
    }
    return std::nullopt;
}

std::string UidPlaceholder() {
    // One generator, seeded once from random_device, serves every call in the run.
    static std::mt19937 random{std::random_device{}()};
    return "Error" + std::to_string(std::uniform_int_distribution<int>(0, 9999)(random));
}

bool IsUidPlaceholder(const std::string& uid) {
    // UidPlaceholder yields "Error" and 0 to 9999, which is 1 to 4 digits and so 6 to 9
    // characters. "Error7" and "Error9999" match; "Error" and "Error12345" do not.
    if (uid.size() < 6 || uid.size() > 9 || uid.compare(0, 5, "Error") != 0) return false;
    return std::all_of(uid.begin() + 5, uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace qm
