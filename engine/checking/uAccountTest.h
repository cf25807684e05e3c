// Testing an account's settings: log in, count, ask for the identifier list, and report what
// the server offers, without changing anything on the server.
#pragma once

#include "checking/uSmtpProbe.h"
#include "config/uConfiguration.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace qm {

struct TAccountTestResult {
    bool LoggedIn = false;
    // Why the test ended early: the connection, the login or a later command failed.
    std::string Error;
    // The failure behind Error, so that a caller can tell its kind (a refused login, ...).
    std::exception_ptr Failure;
    // Why the connection failed, and the fingerprint of a certificate it refused.
    TConnectProblem ConnectProblem = TConnectProblem::None;
    std::string RefusedCertificate;
    std::string Greeting; // the server's greeting without its status word
    int32_t MessageCount = -1;
    int64_t MailboxOctets = -1; // -1: the server did not say
    // "Supported", "Supported (Empty)" or "NOT Supported"; empty when not asked.
    std::string Uidl;
    // What the server announces (CAPA); none for a protocol that cannot tell.
    std::optional<bool> Top;
    std::optional<bool> Pipelining;
    std::string Fingerprint; // SHA-256 of the TLS certificate, empty without TLS
    // The outgoing server's probe, when the account has one.
    std::optional<TSmtpProbeResult> Smtp;
    // The login sent the password without TLS (connection security 0 or 1).
    bool PasswordInClear = false;
    // The report as the window shows it, each line ending with CR LF.
    std::string Text;
};

// Connects with the settings of account (name, servers, ports, protocol, login, password,
// security, certificate pin), logs in, counts the messages, asks for the identifier list as
// a quick check does, and disconnects; then probes the outgoing server (ProbeSmtpServer)
// when one is set. The account itself is left as it is: the test runs on
// a copy, so unsaved settings reach no check. Every wait lets the host's events run. Throws
// EBusy while a check or a deletion runs (they share the protocol objects); every other
// failure is reported in the result.
TAccountTestResult TestAccount(TConfiguration& config, const TAccountItem& account);

} // namespace qm
