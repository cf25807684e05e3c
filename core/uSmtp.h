// A small SMTP sender (RFC 5321) over libcurl: one plain message to one recipient, with
// optional STARTTLS or implicit TLS and authentication, reusing its connection between sends.
#pragma once

#include "core/uErrors.h"
#include "core/uTransport.h"

#include <memory>
#include <string>

namespace qm {

class TTranscript;

struct TSmtpServer {
    std::string Host;
    int Port = 25;
    int Security = 0; // 0 none, 1 STARTTLS when offered, 2 STARTTLS required, 3 implicit TLS
    std::string Login, Password; // empty login: no authentication
    std::string HeloName;        // the name the client greets with; empty: the local host name
};

// Sends messages through libcurl's multi interface, waiting in slices of at most 50 ms that
// call pump. The connection stays open after a send and is used again by the next send to
// the same server with the same security and login; Close (or the destructor) ends it
// with QUIT. Certificates are verified, host name included ($SSL_CERT_FILE, when set,
// names the trusted certificates instead of the system store).
class TSmtpSession {
public:
    explicit TSmtpSession(TPumpEvents pump, int timeOutMs);
    ~TSmtpSession();
    TSmtpSession(const TSmtpSession&) = delete;
    TSmtpSession& operator=(const TSmtpSession&) = delete;

    // Sends message (header lines, an empty line and the body, CR LF line ends) with the
    // envelope sender and the one recipient. EHLO falls back to HELO when the server
    // refuses it (not when STARTTLS is required). Throws std::runtime_error when an address,
    // the login or the server name could smuggle in a command (control characters, blanks,
    // angle brackets) before any connection is made; throws an ENetworkError of the kind
    // that fits (ETimeout, EConnectionLost, ETlsRefused, ELoginRefused, EServerRefused,
    // EProtocolViolation) naming the failure and the server's answer.
    void Send(const TSmtpServer& server, const std::string& envelopeFrom,
              const std::string& recipient, const std::string& message);
    // Ends the connection with QUIT, waiting at most two seconds for the answer; the next
    // Send connects anew.
    void Close();

    // Writes the conversation of the following sends to transcript (nullptr: none).
    void SetTranscript(std::shared_ptr<TTranscript> transcript);

    // The number of connections opened since the session was made.
    int ConnectionsOpened() const { return ConnectionsOpened_; }

    struct TDebug; // the transcript and its masking state, read by libcurl's callback

private:
    struct TCurl;
    TPumpEvents Pump_;
    int TimeOutMs_;
    std::unique_ptr<TDebug> Debug_; // outlives Curl_: closing the connection still writes
    std::unique_ptr<TCurl> Curl_;
    TSmtpServer Server_; // the server the open connection leads to
    int ConnectionsOpened_ = 0;
};

} // namespace qm
