// The two kinds of error the check cycle tells apart: network-kind failures (connection,
// time-out, closed connection, negative server answer, TLS) and everything else.
#pragma once

#include <stdexcept>
#include <string>

namespace qm {

// A failure of the conversation with a server. ServerReply keeps the server's own "-ERR"
// text (empty when the failure is ours: time-out, closed connection, TLS).
class ENetworkError : public std::runtime_error {
public:
    explicit ENetworkError(const std::string& message, std::string serverReply = {})
        : std::runtime_error(message), ServerReply(std::move(serverReply)) {}
    std::string ServerReply;
};

// The kinds of network failure, so that the window and the command line can say what to do
// about each. Every one keeps the server's own text where there is one.

// The server refused the login (USER, PASS, SMTP AUTH).
class ELoginRefused : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The certificate was not trusted, TLS could not start, or TLS that the settings require
// is not offered.
class ETlsRefused : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The server did not answer in time.
class ETimeout : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The server accepted the connection and said nothing within the greeting's bound: often a
// plain client on a TLS port.
class ENoGreeting : public ETimeout {
public:
    using ETimeout::ETimeout;
};

// TLS from the start met a server that answered in plain text: a TLS client on a plain port.
class EPlainTextAnswer : public ETlsRefused {
public:
    using ETlsRefused::ETlsRefused;
};

// STARTTLS is required and the server does not offer it: the password was not sent.
class ENoStartTls : public ETlsRefused {
public:
    using ETlsRefused::ETlsRefused;
};

// The server's certificate failed verification; Fingerprint is its SHA-256 fingerprint
// (lowercase hex), so that the user can pin it.
class ECertificateRefused : public ETlsRefused {
public:
    ECertificateRefused(const std::string& message, std::string fingerprint)
        : ETlsRefused(message), Fingerprint(std::move(fingerprint)) {}
    std::string Fingerprint;
};

// The connection could not be opened, or it was closed or broken.
class EConnectionLost : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The server answered a command with its refusal (POP3 -ERR, an SMTP 4xx or 5xx reply).
class EServerRefused : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The server broke the protocol: an answer that is not one, a line or an answer beyond
// its bound.
class EProtocolViolation : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// Throws an error of the same kind as error, its text preceded by context.
[[noreturn]] void RethrowWithContext(const ENetworkError& error, const std::string& context);

// A protocol object that cannot do what it was asked (for example a plug-in without a
// Connect entry point). Not of the network kind: the check cycle passes it on.
class EPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qm
