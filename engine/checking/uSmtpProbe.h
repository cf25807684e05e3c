// Probing an account's outgoing server without sending mail: the greeting, EHLO and what it
// offers, STARTTLS, the certificate and the TLS session, and the login where one is set.
#pragma once

#include "core/uObjects.h"
#include "core/uTransport.h"

#include <exception>
#include <string>
#include <vector>

namespace qm {

struct TSmtpProbeResult {
    std::string Server;                  // "host:port"
    std::string Greeting;                // the 220 line's text
    std::vector<std::string> Extensions; // EHLO's lines after the first, as offered last
    bool StartTlsOffered = false;        // before TLS started
    std::string AuthMethods; // offered on the connection the login would use, blank-separated
    std::string Fingerprint; // SHA-256 of the certificate, empty without TLS
    TTlsPeerInfo Tls;
    // "not set", "OK", or why the server refused it; empty when the probe ended before.
    std::string Login;
    // Why the probe ended early; empty when it went through (a refused login included).
    std::string Error;
    std::exception_ptr Failure;
    std::string RefusedCertificate; // the fingerprint of a certificate that was refused
    bool PlainTextPassword = false; // the login went out without TLS
    // The report, each line ending with CR LF.
    std::string Text;
};

// Connects to the account's SMTPServer on its SMTPPort with its SMTPSecurity and
// SMTPCertPin, greets with EHLO (HELO when refused), starts TLS as the security asks, logs
// in with the login SMTPAuth chooses, and says QUIT: no mail command is sent. Each wait is
// bounded by timeOutMs and lets pump run. Never throws for the server's doing.
TSmtpProbeResult ProbeSmtpServer(const TAccountItem& account, int timeOutMs, TPumpEvents pump);

} // namespace qm
