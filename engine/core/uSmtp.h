// A small SMTP sender (RFC 5321) over libcurl: plain messages to one recipient each, with
// optional STARTTLS or implicit TLS and authentication, over a small pool of parallel
// connections that stay open between sends.
#pragma once

#include "core/uErrors.h"
#include "core/uTransport.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TTranscript;
struct TSmtpTransfer;

struct TSmtpServer {
    std::string Host;
    int Port = 25;
    int Security = 0; // 0 none, 1 STARTTLS when offered, 2 STARTTLS required, 3 implicit TLS
    std::string Login, Password; // empty login: no authentication
    std::string HeloName;        // the name the client greets with; empty: the local host name
    // The SHA-256 fingerprint (hex, any case, colons allowed) of one certificate accepted
    // whatever its verification says; empty: none.
    std::string CertPin;
};

constexpr int kMaxSmtpConnections = 10;

// One message of a batch and its single recipient.
struct TSmtpMail {
    std::string Recipient;
    std::string Message;
    // The mail's name in the session's journal; empty: not journalled.
    std::string JournalKey;
};

// Sends messages through libcurl over up to `connections` parallel connections (1 to 10),
// one message at a time on each: libcurl does not pipeline SMTP commands (RFC 2920), so the
// parallel connections are what hides the round trips. Each connection runs in a worker
// thread of its own (libcurl waits for the answer to a message's end without letting other
// transfers of its multi interface move), touching nothing but its connection; the owner
// waits in slices of at most kPumpIntervalMs that call pump. The connections stay open after a send
// and are used again by the next send to the same server with the same security and login;
// Close (or the destructor) ends them with QUIT. Certificates are verified, host name
// included ($SSL_CERT_FILE, when set, names the trusted certificates instead of the system store).
class TSmtpSession {
public:
    TSmtpSession(TPumpEvents pump, int timeOutMs, int connections = 1);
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
    // Sends every mail of the batch with the same envelope sender, each at most once, and
    // returns for each, in order, nullptr when it was sent or the exception Send would have
    // thrown for it (settings that every mail shares throw at once, as in Send). After a time-out
    // no mail that has not started yet is tried (they get the time-out too). An exception from pump
    // ends the batch: the connections are closed, and every mail not yet sent gets that exception.
    std::vector<std::exception_ptr> SendAll(const TSmtpServer& server,
                                            const std::string& envelopeFrom,
                                            const std::vector<TSmtpMail>& mails);
    // SendAll in parts, so that the caller can go on with other work while the mails go
    // out: Begin checks the settings (throwing as SendAll does) and starts sending mails
    // (none is fine); Add hands over more of the batch; Finish waits for its end, pumping
    // events, and returns what SendAll returns, for the mails in the order they were
    // handed over. One batch at a time; the destructor cuts a batch that was never
    // finished short.
    void Begin(const TSmtpServer& server, const std::string& envelopeFrom,
               std::vector<TSmtpMail> mails);
    void Add(std::vector<TSmtpMail> mails);
    std::vector<std::exception_ptr> Finish();
    // Called on the owner's thread while Finish waits and when Add is called, with the positions
    // (in the order the mails were handed over) of the mails of the batch that the server accepted
    // since the last call, so that the caller can record each as sent soon after its 250. nullptr:
    // none.
    void OnDelivered(std::function<void(const std::vector<size_t>&)> handler) {
        OnDelivered_ = std::move(handler);
    }

    // The file to which the connection's worker appends a line for each mail with a
    // JournalKey: "S key" as its transfer starts, then "A key" the moment the server accepted
    // it or "F key" when it failed. A process killed before OnDelivered was told still leaves
    // on disk which mails went out and which may have. Empty: none. Not during a batch.
    void SetJournal(std::string path) { Journal_ = std::move(path); }

    // Ends the connections with QUIT, waiting at most two seconds for the answers (the
    // connections in parallel, events pumped meanwhile); the next Send connects anew. Not
    // during a batch.
    void Close();

    // Writes the conversation of the following sends to transcript (nullptr: none).
    void SetTranscript(std::shared_ptr<TTranscript> transcript);

    // The number of connections opened since the session was made.
    int ConnectionsOpened() const { return ConnectionsOpened_; }
    // Whether a login since the session was made went out without TLS (security 0, or 1 with
    // a server that offers no STARTTLS), so that the caller can say the password was readable.
    bool PasswordSentInClear() const { return PasswordInClear_; }

    struct TDebug; // the transcript and its masking state, read by libcurl's callback

private:
    struct TBatch;
    void Work(size_t slot);
    void CloseConnections(bool pumping);
    void ReportDelivered();

    TPumpEvents Pump_;
    int TimeOutMs_;
    int Connections_;
    // One per connection; outlive the connections: closing them still writes.
    std::vector<std::unique_ptr<TDebug>> Debug_;
    std::vector<std::unique_ptr<TSmtpTransfer>> Transfers_; // the connections of the pool
    std::unique_ptr<TBatch> Batch_;
    TSmtpServer Server_; // the server the open connections lead to
    int ConnectionsOpened_ = 0;
    std::function<void(const std::vector<size_t>&)> OnDelivered_;
    std::string Journal_;
    std::atomic<bool> PasswordInClear_{false};
};

} // namespace qm
