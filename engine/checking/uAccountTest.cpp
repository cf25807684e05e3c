// Testing an account: one login with the account's settings, read-only commands only.
#include "checking/uAccountTest.h"

#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "core/uPluginPOP3.h"

#include <algorithm>
#include <cctype>

namespace qm {
namespace {

const char* Verdict(bool supported) {
    return supported ? "Supported" : "NOT Supported";
}

// "ab:cd:..." in upper case, as certificate viewers show fingerprints.
std::string Grouped(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) text += ':';
        text += hex.substr(i, 2);
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void Compose(TAccountTestResult& result) {
    std::string& text = result.Text;
    if (!result.Greeting.empty()) text += result.Greeting + "\r\n";
    if (result.LoggedIn) {
        if (result.PasswordInClear) text += "Warning: the password was sent without encryption\r\n";
        text += "Login OK\r\nMessage Count: " + std::to_string(result.MessageCount) + "\r\n";
        if (result.MailboxOctets >= 0)
            text += "Mailbox Size: " + std::to_string(result.MailboxOctets) + " bytes\r\n";
        text += "\r\n";
    }
    if (!result.Uidl.empty())
        text += "Quick Checking and Safe Delete (UIDL): " + result.Uidl + "\r\n";
    if (result.Top) text += "Header Retrieval (TOP): " + std::string(Verdict(*result.Top)) + "\r\n";
    if (result.Pipelining)
        text += "Pipelining: " + std::string(Verdict(*result.Pipelining)) + "\r\n";
    if (!result.Fingerprint.empty())
        text += "TLS Certificate (SHA-256): " + Grouped(result.Fingerprint) + "\r\n";
    if (!result.Error.empty()) {
        if (!text.empty()) text += "\r\n";
        text += "Error: " + result.Error + "\r\n";
    }
    if (result.Smtp) text += "\r\n" + result.Smtp->Text;
}

// The outgoing server is probed whatever the mail server said: wrong SMTP settings show
// before the first challenge fails.
void ProbeOutgoing(TConfiguration& config, const TAccountItem& settings,
                   TAccountTestResult& result) {
    if (settings.SMTPServer.empty()) return;
    const int seconds = config.Options.TimeOut > 0 ? config.Options.TimeOut : 120;
    THost& host = config.Env.Host;
    result.Smtp = ProbeSmtpServer(settings, seconds * 1000, [&host] { host.ProcessEvents(); });
}

} // namespace

TAccountTestResult TestAccount(TConfiguration& config, const TAccountItem& account) {
    config.Env.Run.RefuseWhileRunning("test an account");
    // Counts as a check while it runs: a check asked for meanwhile waits or is refused, and
    // Stop ends the test.
    auto scope = config.Env.Run.Enter(TActivity::Checking);
    TAccountItem settings = AccountSettings(account);
    settings.UIDLSupported = true; // asked whatever earlier checks found
    BindProtocol(config, settings);
    TMailProtocol& plugin = *settings.Plugin;
    auto* pop3 = dynamic_cast<TPluginPOP3*>(&plugin);
    TAccountTestResult result;
    config.Env.Host.SetWaitCursor(true);
    try {
        ConnectAccount(config, settings);
    } catch (const std::exception& error) {
        // Before the session: nothing to close; the greeting may still say who answered.
        result.Error = error.what();
        result.Failure = std::current_exception();
        result.ConnectProblem = settings.ConnectProblem;
        result.RefusedCertificate = settings.RefusedCertificate;
        if (pop3) result.Greeting = pop3->Greeting();
        ProbeOutgoing(config, settings, result);
        config.Env.Host.SetWaitCursor(false);
        Compose(result);
        return result;
    }
    result.LoggedIn = true;
    result.PasswordInClear = settings.PasswordInClear;
    if (pop3) {
        result.Greeting = pop3->Greeting();
        result.Fingerprint = pop3->PeerFingerprint();
        const std::vector<std::string> capabilities = pop3->Capabilities();
        auto offers = [&](const char* name) {
            return std::any_of(
                capabilities.begin(), capabilities.end(),
                [&](const std::string& line) { return line.substr(0, line.find(' ')) == name; });
        };
        result.Top = offers("TOP");
        result.Pipelining = offers("PIPELINING");
    }
    try {
        result.MessageCount = plugin.CheckMessages();
        if (pop3) result.MailboxOctets = pop3->MailboxOctets();
        // The identifier list, asked as the quick check asks it.
        TRetrieved listing;
        try {
            listing = plugin.UIDL(-1);
        } catch (const ENetworkError&) {
            if (!plugin.Connected()) throw;
        }
        if (!listing.Given)
            result.Uidl = "NOT Supported";
        else if (result.MessageCount > 0 && listing.Text.empty())
            result.Uidl = "Supported (Empty)";
        else
            result.Uidl = "Supported";
    } catch (const std::exception& error) {
        result.Error = error.what();
        result.Failure = std::current_exception();
    }
    try {
        plugin.Disconnect();
    } catch (const std::exception& error) {
        // Nothing was changed on the server: an unconfirmed QUIT loses nothing.
        if (result.Error.empty()) {
            result.Error = error.what();
            result.Failure = std::current_exception();
        }
    }
    ProbeOutgoing(config, settings, result);
    config.Env.Host.SetWaitCursor(false);
    Compose(result);
    return result;
}

} // namespace qm
