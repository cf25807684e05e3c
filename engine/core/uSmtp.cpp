// SMTP through libcurl's multi interface with the slice-and-pump wait. The multi handle
// keeps the connection cache, so it lives as long as the connection should.
#include "core/uSmtp.h"

#include "core/uCurlPump.h"
#include "core/uErrors.h"
#include "core/uTls.h"
#include "core/uTranscript.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace qm {

// One connection of the pool: its easy handle, which keeps the connection open between
// sends, and what the handle points to while a mail goes out. One worker at a time uses it.
struct TSmtpTransfer {
    CURL* Easy = nullptr;
    curl_slist* Recipients = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    std::string Data;  // the message with CR LF line ends
    size_t Offset = 0; // how much of Data libcurl has read
    // What the verification of the connection's certificate saw, and the host it checks.
    TTlsVerifyState Verify;
    std::string Host;
    // The server's last refusal (a 4xx or 5xx reply), its lines joined, for the reason of a
    // failure: libcurl closes with QUIT after it, so the last reply is "221"; the lines of a
    // reply still coming; and the transcript, when one is written.
    std::string LastRefusal;
    std::string ReplySoFar;
    TSmtpSession::TDebug* Debug = nullptr;
    // Set when the connection sends AUTH without TLS.
    std::atomic<bool>* PasswordInClear = nullptr;
    ~TSmtpTransfer() {
        if (Easy) curl_easy_cleanup(Easy);
        if (Recipients) curl_slist_free_all(Recipients);
    }
};

// A batch on its way: the workers take the mails in order and write the results; the
// owner waits for them, pumping events.
struct TSmtpSession::TBatch {
    TSmtpServer Server;
    std::string From;
    // The mails so far; a deque, so that the workers read a mail while more are added.
    std::deque<TSmtpMail> Mails;
    std::vector<std::exception_ptr> Results;
    std::vector<size_t> Queue; // the mails fit to be sent, in order
    std::vector<char> Aborted; // the mails whose transfer the owner cut short
    std::mutex Mutex;
    std::condition_variable Finished; // a worker ended
    std::condition_variable Waiting;  // a mail was added, or no more will be
    size_t Next = 0;                  // the next mail of the queue to start
    int Working = 0;                  // workers still running
    bool Closed = false;              // no more mails will be added
    std::exception_ptr Stop;          // a time-out: nothing more is started
    std::atomic<bool> Abort{false};
    int Connects = 0;
    std::vector<size_t> Delivered; // the mails accepted, in the order they were
    size_t Reported = 0;           // how many of them OnDelivered was told of
    std::vector<std::thread> Workers;
};

struct TSmtpSession::TDebug {
    std::shared_ptr<TTranscript> Sink;
    TSecretMask Mask;
    int DataLines = 0;      // lines of the message written so far in this send
    std::string Connection; // added to the line marks when several connections write
};

namespace {

constexpr int kQuitWaitSeconds = 2;

// libcurl's view of the conversation, line by line, into the transcript: commands and
// answers masked like the POP3 side, the message itself cut to its first lines.
int WriteDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& debug = *static_cast<TSmtpSession::TDebug*>(user);
    if (!debug.Sink) return 0;
    std::string_view text(data, size);
    if (type == CURLINFO_DATA_OUT) {
        // The message goes out in chunks; only its first lines are of interest.
        for (size_t start = 0; start < text.size() && debug.DataLines < kTranscriptAnswerLines;) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::string mark = "C" + debug.Connection;
            if (++debug.DataLines == kTranscriptAnswerLines)
                debug.Sink->Write("SMTP", mark, "... (the rest of the message)");
            else
                debug.Sink->Write("SMTP", mark, line);
            start = end + 1;
        }
        return 0;
    }
    const char* prefix = type == CURLINFO_HEADER_OUT  ? "C"
                         : type == CURLINFO_HEADER_IN ? "S"
                         : type == CURLINFO_TEXT      ? "-"
                                                      : nullptr;
    if (!prefix) return 0; // TLS records and answers' data hold nothing more to read
    const std::string mark = prefix + debug.Connection;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (type == CURLINFO_HEADER_OUT) {
            debug.Sink->Write("SMTP", mark, debug.Mask.Client(line));
        } else {
            if (type == CURLINFO_HEADER_IN) debug.Mask.Server(line);
            debug.Sink->Write("SMTP", mark, line);
        }
        start = end + 1;
    }
    return 0;
}

// The longest server reply kept as the reason of a failure.
constexpr size_t kMaxReplyText = 512;

// Keeps the server's last refusal (RFC 5321 4.2: "code-text" lines, then "code text"; 4yz
// and 5yz refuse) for the reason of a failure, and hands the conversation on to the
// transcript when one is written.
int OnCurlDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* user) {
    auto& transfer = *static_cast<TSmtpTransfer*>(user);
    if (type == CURLINFO_HEADER_IN) {
        std::string_view text(data, size);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = end + 1;
            if (line.size() < 3) continue;
            if (!transfer.ReplySoFar.empty()) transfer.ReplySoFar += ' ';
            if (transfer.ReplySoFar.size() < kMaxReplyText)
                transfer.ReplySoFar += line.substr(0, kMaxReplyText - transfer.ReplySoFar.size());
            if (line.size() == 3 || line[3] != '-') { // the reply's last line
                if (line[0] == '4' || line[0] == '5')
                    transfer.LastRefusal = std::move(transfer.ReplySoFar);
                transfer.ReplySoFar.clear();
            }
        }
    } else if (type == CURLINFO_HEADER_OUT && size >= 5 && transfer.PasswordInClear &&
               ::strncasecmp(data, "AUTH ", 5) == 0) {
        // The login goes out now: over TLS when the connection has a TLS session.
        curl_tlssessioninfo* tls = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
            !tls->internals)
            *transfer.PasswordInClear = true;
    }
    return transfer.Debug ? WriteDebug(easy, type, data, size, transfer.Debug) : 0;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// An envelope address goes into "MAIL FROM:<...>" or "RCPT TO:<...>" as it is: a line end
// would start a second command, a blank or a bracket would add parameters.
void CheckEnvelopeAddress(const std::string& address, const char* what, bool mayBeEmpty) {
    if (address.empty() && !mayBeEmpty) throw std::runtime_error(std::string(what) + " is empty");
    if (HasControl(address) || address.find_first_of(" <>") != std::string::npos)
        throw std::runtime_error(std::string(what) +
                                 " is not a plain mail address (blank, bracket or control "
                                 "character)");
}

// Host names, IPv4 and IPv6 addresses; nothing that could change the meaning of the URL.
void CheckHost(const std::string& host) {
    const bool ok =
        !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                   c == '_' || c == ':';
        });
    if (!ok) throw std::runtime_error("the outgoing server name is not usable: \"" + host + "\"");
}

void CheckHeloName(const std::string& name) {
    const bool ok = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
               c == ']' || c == ':';
    });
    if (!ok) throw std::runtime_error("the greeting name is not usable: \"" + name + "\"");
}

// Every line end becomes CR LF: a bare LF or CR could otherwise end the DATA section early
// on servers that accept them ("SMTP smuggling").
std::string NormaliseLineEnds(const std::string& message) {
    std::string text;
    text.reserve(message.size() + message.size() / 32 + 2);
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r') {
            if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
            text += "\r\n";
        } else if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<TSmtpTransfer*>(user);
    const size_t bytes = std::min(size * count, source->Data.size() - source->Offset);
    std::copy_n(source->Data.data() + source->Offset, bytes, buffer);
    source->Offset += bytes;
    return bytes;
}

bool SameServer(const TSmtpServer& a, const TSmtpServer& b) {
    return a.Host == b.Host && a.Port == b.Port && a.Security == b.Security && a.Login == b.Login &&
           a.Password == b.Password && a.HeloName == b.HeloName &&
           NormalizeCertPin(a.CertPin) == NormalizeCertPin(b.CertPin);
}

std::string Url(const TSmtpServer& server) {
    std::string host = server.Host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]"; // IPv6
    return std::string(server.Security == 3 ? "smtps://" : "smtp://") + host + ":" +
           std::to_string(server.Port) + "/" + server.HeloName;
}

// Appends line to the journal at path in one write. Without fsync: the line survives a
// killed process, which is what it guards against; a failure only costs a repeated mail.
void AppendJournalLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// The kind of a failed send, from libcurl's result and the server's last reply code.
[[noreturn]] void ThrowSmtpError(CURLcode code, long reply, const std::string& text,
                                 const std::string& lastReply, const std::string& fingerprint) {
    const std::string serverReply = !lastReply.empty() ? lastReply
                                    : reply > 0        ? std::to_string(reply)
                                                       : std::string();
    if (code == CURLE_PEER_FAILED_VERIFICATION && !fingerprint.empty())
        throw ECertificateRefused(
            text + "; the certificate's SHA-256 fingerprint is " + fingerprint, fingerprint);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        throw ETimeout(text, serverReply);
    case CURLE_LOGIN_DENIED:
        throw ELoginRefused(text, serverReply);
    case CURLE_USE_SSL_FAILED:
        throw ENoStartTls(text, serverReply);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        throw ETlsRefused(text, serverReply);
    default:
        break;
    }
    // RFC 5321 section 4.2.1: 4yz and 5yz replies are refusals.
    if (reply >= 400) throw EServerRefused(text, serverReply);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw EConnectionLost(text, serverReply);
    case CURLE_WEIRD_SERVER_REPLY:
        throw EProtocolViolation(text, serverReply);
    default:
        break;
    }
    throw ENetworkError(text, serverReply);
}

} // namespace

namespace {

// The settings every mail of a batch shares, checked before any connection is made.
void CheckServerSettings(const TSmtpServer& server, const std::string& envelopeFrom) {
    CheckHost(server.Host);
    CheckHeloName(server.HeloName);
    if (server.Port <= 0 || server.Port > 65535)
        throw std::runtime_error("the outgoing server port is not usable: " +
                                 std::to_string(server.Port));
    if (server.Security < 0 || server.Security > 3)
        throw std::runtime_error("unknown connection security " + std::to_string(server.Security));
    CheckEnvelopeAddress(envelopeFrom, "the sender address", true);
    if (HasControl(server.Login))
        throw std::runtime_error("the login name holds a control character");
    if (server.Password.find('\0') != std::string::npos)
        throw std::runtime_error("the password holds a zero byte");
}

std::exception_ptr SmtpError(CURLcode code, long reply, const TSmtpServer& server,
                             const TSmtpTransfer& transfer) {
    const char* errorText = transfer.ErrorText;
    std::string text = "sending mail through " + server.Host + ":" + std::to_string(server.Port) +
                       " failed: " + (errorText[0] ? errorText : curl_easy_strerror(code));
    if (code == CURLE_USE_SSL_FAILED)
        text += " (the server does not offer STARTTLS, so neither the login nor the mail was "
                "sent; SMTP security 1 allows plain text)";
    // The server's own words say why (550 5.1.1 ... User unknown), beyond libcurl's number.
    const std::string& lastReply = transfer.LastRefusal;
    if (reply > 0 && lastReply.rfind(std::to_string(reply), 0) == 0)
        text += " (the server answered: " + lastReply + ")";
    else if (reply > 0)
        text += " (last server answer " + std::to_string(reply) + ")";
    try {
        ThrowSmtpError(code, reply, text,
                       reply > 0 && lastReply.rfind(std::to_string(reply), 0) == 0 ? lastReply
                                                                                   : std::string(),
                       transfer.Verify.LeafFingerprint);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

namespace {

// Lets the connection's certificate be verified as the socket transport does: its fingerprint
// is recorded for the refusal, and a pinned certificate is accepted.
CURLcode SetUpTlsContext(CURL*, void* sslCtx, void* user) {
    auto* transfer = static_cast<TSmtpTransfer*>(user);
    return InstallPinnedVerification(static_cast<SSL_CTX*>(sslCtx), transfer->Verify,
                                     transfer->Host)
               ? CURLE_OK
               : CURLE_SSL_CERTPROBLEM;
}

// Cuts a transfer short once the owner of the batch gave up on it.
int AbortWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

} // namespace

TSmtpSession::TSmtpSession(TPumpEvents pump, int timeOutMs, int connections)
    : Pump_(std::move(pump)), TimeOutMs_(std::max(timeOutMs, 1)),
      Connections_(std::clamp(connections, 1, kMaxSmtpConnections)) {}

TSmtpSession::~TSmtpSession() {
    if (Batch_) {
        {
            std::lock_guard lock(Batch_->Mutex);
            Batch_->Abort = true;
        }
        Batch_->Waiting.notify_all();
        for (std::thread& worker : Batch_->Workers)
            worker.join();
        Batch_.reset();
    }
    CloseConnections(false);
}

void TSmtpSession::SetTranscript(std::shared_ptr<TTranscript> transcript) {
    while (Debug_.size() < static_cast<size_t>(Connections_)) {
        Debug_.push_back(std::make_unique<TDebug>());
        // Parallel conversations interleave in the transcript: the lines of the second and
        // later connections say whose they are ("C2", "S2"); the first keeps the plain marks.
        if (Debug_.size() > 1) Debug_.back()->Connection = std::to_string(Debug_.size());
    }
    for (auto& debug : Debug_)
        debug->Sink = transcript;
}

void TSmtpSession::Close() {
    CloseConnections(true);
}

void TSmtpSession::CloseConnections(bool pumping) {
    if (Batch_) throw std::logic_error("TSmtpSession::Close during a batch");
    // Cleaning up an easy handle sends QUIT and waits for its answer: a short wait is set,
    // and the connections say goodbye in parallel, each in a thread of its own, while the
    // events keep running here (not from the destructor: no handler runs in a destruction).
    const long quitSeconds = std::clamp((TimeOutMs_ + 999) / 1000, 1, kQuitWaitSeconds);
    auto left = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> closing;
    for (auto& transfer : Transfers_) {
        if (!transfer->Easy) continue;
        curl_easy_setopt(transfer->Easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, quitSeconds);
        ++*left;
        closing.emplace_back([easy = transfer->Easy, left] {
            curl_easy_cleanup(easy);
            --*left;
        });
        transfer->Easy = nullptr;
    }
    while (pumping && Pump_ && *left > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            Pump_();
        } catch (...) {
            break; // the connections end all the same; the waiting goes on without events
        }
    }
    for (std::thread& thread : closing)
        thread.join();
    Transfers_.clear();
}

void TSmtpSession::Send(const TSmtpServer& server, const std::string& envelopeFrom,
                        const std::string& recipient, const std::string& message) {
    const auto results = SendAll(server, envelopeFrom, {TSmtpMail{recipient, message, {}}});
    if (results.front()) std::rethrow_exception(results.front());
}

std::vector<std::exception_ptr> TSmtpSession::SendAll(const TSmtpServer& server,
                                                      const std::string& envelopeFrom,
                                                      const std::vector<TSmtpMail>& mails) {
    Begin(server, envelopeFrom, mails);
    return Finish();
}

void TSmtpSession::Begin(const TSmtpServer& server, const std::string& envelopeFrom,
                         std::vector<TSmtpMail> mails) {
    if (Batch_) throw std::logic_error("TSmtpSession::Begin during a batch");
    CheckServerSettings(server, envelopeFrom);
    if (!Transfers_.empty() && !SameServer(Server_, server)) Close();
    EnsureCurlInitialised();
    while (Transfers_.size() < static_cast<size_t>(Connections_)) {
        auto transfer = std::make_unique<TSmtpTransfer>();
        transfer->Easy = curl_easy_init();
        if (!transfer->Easy) throw std::runtime_error("libcurl cannot start");
        transfer->PasswordInClear = &PasswordInClear_;
        Transfers_.push_back(std::move(transfer));
    }
    Server_ = server;
    auto batch = std::make_unique<TBatch>();
    batch->Server = server;
    batch->From = "<" + envelopeFrom + ">";
    Batch_ = std::move(batch);
    Add(std::move(mails));
    // libcurl ends each message with a wait for the server's answer that blocks its whole
    // multi handle, so one connection's wait would hold up the others: each connection runs
    // in a worker of its own, which opens it when the first mail comes. The workers touch
    // nothing but their connection and the batch.
    Batch_->Working = Connections_;
    for (size_t slot = 0; slot < Transfers_.size(); ++slot)
        Batch_->Workers.emplace_back([this, slot] { Work(slot); });
}

void TSmtpSession::Add(std::vector<TSmtpMail> mails) {
    if (!Batch_) throw std::logic_error("TSmtpSession::Add outside a batch");
    ReportDelivered();
    TBatch& batch = *Batch_;
    std::lock_guard lock(batch.Mutex);
    for (TSmtpMail& mail : mails) {
        const size_t job = batch.Mails.size();
        batch.Results.emplace_back();
        batch.Aborted.push_back(0);
        try {
            CheckEnvelopeAddress(mail.Recipient, "the recipient address", false);
            batch.Queue.push_back(job);
        } catch (...) {
            batch.Results[job] = std::current_exception();
        }
        batch.Mails.push_back(std::move(mail));
    }
    batch.Waiting.notify_all();
}

void TSmtpSession::Work(size_t slot) {
    TBatch& batch = *Batch_;
    TSmtpTransfer& transfer = *Transfers_[slot];
    TDebug* debug = slot < Debug_.size() && Debug_[slot]->Sink ? Debug_[slot].get() : nullptr;
    const TSmtpServer& server = batch.Server;
    const std::string url = Url(server);
    const char* caFile = std::getenv("SSL_CERT_FILE");
    std::unique_lock lock(batch.Mutex);
    for (;;) {
        // The connection of slot s takes a mail only while more than s wait, so that mails
        // sent one by one share the first connection, and a backlog opens more.
        batch.Waiting.wait(lock, [&] {
            const size_t waiting = batch.Queue.size() - batch.Next;
            return waiting > slot || (batch.Closed && waiting == 0) || batch.Stop || batch.Abort;
        });
        if (batch.Stop || batch.Abort || batch.Next >= batch.Queue.size()) break;
        const size_t job = batch.Queue[batch.Next++];
        const std::string journalKey = batch.Mails[job].JournalKey;
        // The last mail taken lets the idle workers of a closed batch end.
        if (batch.Next == batch.Queue.size()) batch.Waiting.notify_all();
        lock.unlock();
        CURL* easy = transfer.Easy;
        transfer.Data = NormaliseLineEnds(batch.Mails[job].Message);
        transfer.Offset = 0;
        if (transfer.Recipients) curl_slist_free_all(transfer.Recipients);
        transfer.Recipients =
            curl_slist_append(nullptr, ("<" + batch.Mails[job].Recipient + ">").c_str());

        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(easy, CURLOPT_USE_SSL,
                         server.Security == 1   ? CURLUSESSL_TRY
                         : server.Security == 0 ? CURLUSESSL_NONE
                                                : CURLUSESSL_ALL);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        transfer.Verify = TTlsVerifyState{NormalizeCertPin(server.CertPin), 0, false, {}};
        transfer.Host = server.Host;
        const bool ownVerification =
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &SetUpTlsContext) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer) == CURLE_OK;
        // With a pin, OpenSSL checks the host name, so that the pin can stand in for it;
        // libcurl's own check stays on otherwise, and always when the pin cannot be used.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST,
                         ownVerification && !transfer.Verify.PinHex.empty() ? 0L : 2L);
        if (caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
        if (!server.Login.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, server.Login.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, server.Password.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_MAIL_FROM, batch.From.c_str());
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, transfer.Recipients);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadMessage);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.Data.size()));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeOutMs_));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeOutMs_));
        // Also bounds the wait for the answer to QUIT when the connections are closed.
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>((TimeOutMs_ + 999) / 1000));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &AbortWhenAsked);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &batch.Abort);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.ErrorText);
        transfer.ErrorText[0] = '\0';
        if (debug) {
            debug->DataLines = 0;
            debug->Mask = TSecretMask();
        }
        // Always on: the server's replies are kept for the reason of a failure.
        transfer.Debug = debug;
        transfer.LastRefusal.clear();
        transfer.ReplySoFar.clear();
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnCurlDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);

        const bool journalled = !Journal_.empty() && !journalKey.empty();
        if (journalled) AppendJournalLine(Journal_, "S " + journalKey);
        const CURLcode code = curl_easy_perform(easy);
        if (journalled) AppendJournalLine(Journal_, (code == CURLE_OK ? "A " : "F ") + journalKey);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        long reply = 0;
        if (code != CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);

        lock.lock();
        batch.Connects += static_cast<int>(connects);
        if (code == CURLE_OK) {
            batch.Delivered.push_back(job);
        } else if (code == CURLE_ABORTED_BY_CALLBACK && batch.Abort) {
            batch.Aborted[job] = 1;
        } else if (code != CURLE_OK) {
            batch.Results[job] = SmtpError(code, reply, server, transfer);
            // One server that does not answer would cost a whole time-out per mail.
            if (code == CURLE_OPERATION_TIMEDOUT && !batch.Stop) {
                batch.Stop = batch.Results[job];
                batch.Waiting.notify_all();
            }
        }
    }
    --batch.Working;
    batch.Finished.notify_all();
}

void TSmtpSession::ReportDelivered() {
    if (!OnDelivered_ || !Batch_) return;
    std::vector<size_t> delivered;
    {
        std::lock_guard lock(Batch_->Mutex);
        delivered.assign(Batch_->Delivered.begin() + static_cast<std::ptrdiff_t>(Batch_->Reported),
                         Batch_->Delivered.end());
        Batch_->Reported = Batch_->Delivered.size();
    }
    if (!delivered.empty()) OnDelivered_(delivered);
}

std::vector<std::exception_ptr> TSmtpSession::Finish() {
    if (!Batch_) return {};
    TBatch& batch = *Batch_;
    {
        std::lock_guard lock(batch.Mutex);
        batch.Closed = true;
    }
    batch.Waiting.notify_all();
    std::exception_ptr pumped; // what the events pumped while waiting threw
    for (;;) {
        try {
            if (Pump_) Pump_();
        } catch (...) {
            // The events ended the batch: what was sent stays sent, the rest (in flight or
            // not started) fails with that exception.
            pumped = std::current_exception();
            std::lock_guard lock(batch.Mutex);
            batch.Abort = true;
            batch.Waiting.notify_all();
            break;
        }
        bool finished = false;
        {
            std::unique_lock lock(batch.Mutex);
            finished = batch.Finished.wait_for(lock, std::chrono::milliseconds(kPumpIntervalMs),
                                               [&] { return batch.Working == 0; });
        }
        ReportDelivered();
        if (finished) break;
    }
    for (std::thread& worker : batch.Workers)
        worker.join();
    std::unique_ptr<TBatch> done = std::move(Batch_);
    ConnectionsOpened_ += done->Connects;
    std::exception_ptr stop = pumped ? pumped : done->Stop;
    for (size_t i = 0; i < done->Aborted.size(); ++i)
        if (done->Aborted[i]) done->Results[i] = stop;
    // After a time-out the mails not yet started are not tried.
    for (size_t next = done->Next; next < done->Queue.size(); ++next)
        done->Results[done->Queue[next]] =
            stop ? stop
                 : std::make_exception_ptr(
                       ENetworkError("sending mail through " + done->Server.Host + " stopped"));
    if (pumped) CloseConnections(false);
    return std::move(done->Results);
}

} // namespace qm
