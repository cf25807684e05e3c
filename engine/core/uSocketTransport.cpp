// The socket transport: TCP through POSIX sockets, TLS through OpenSSL, every wait done
// with poll() in short slices so that the host's pending events run while we wait.
#include "core/uErrors.h"
#include "core/uTls.h"
#include "core/uTransport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm {

namespace {

using TClockType = std::chrono::steady_clock;
using TDeadline = std::optional<TClockType::time_point>; // empty: wait for ever

constexpr int kSliceMs = kPumpIntervalMs;
constexpr size_t kReadChunk = 64 * 1024;
// The most handed to one TLS write, the largest record TLS makes.
constexpr size_t kTlsWriteBytes = 16 * 1024;

// Owns a file descriptor.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : Fd_(other.Fd_) { other.Fd_ = -1; }
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset();
            Fd_ = other.Fd_;
            other.Fd_ = -1;
        }
        return *this;
    }
    int Get() const { return Fd_; }
    explicit operator bool() const { return Fd_ >= 0; }
    void Reset() {
        if (Fd_ >= 0) ::close(Fd_);
        Fd_ = -1;
    }

private:
    int Fd_ = -1;
};

using TAddresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// A name lookup running in a thread of its own: getaddrinfo blocks for as long as the
// resolver takes, and the events must keep running meanwhile. A lookup given up on (a
// time-out, Stop) finishes in the background and frees what it found.
struct TLookup {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    int Status = 0;
    addrinfo* Found = nullptr;
};

TDeadline DeadlineAfter(int ms) {
    if (ms <= 0) return std::nullopt;
    return TClockType::now() + std::chrono::milliseconds(ms);
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

class TSocketTransport final : public TTransport {
public:
    explicit TSocketTransport(TPumpEvents pump) : Pump_(std::move(pump)) {}
    ~TSocketTransport() override { Close(); }

    void Connect(const std::string& host, int port, int timeOutMs) override;
    void StartTls(const std::string& host, const std::string& certPin) override;
    void Write(std::string_view data) override;
    void WriteAhead(std::string_view data) override;
    void FlushDroppingInput() override;
    std::string ReadLine(size_t maxLength) override { return std::string(TakeLine(maxLength)); }
    void AppendLine(std::string& out, size_t maxLength) override {
        out.append(TakeLine(maxLength));
    }
    void Close() override;
    bool IsOpen() const override { return static_cast<bool>(Fd_); }
    bool IsTls() const override { return Ssl_ != nullptr; }
    std::string PeerFingerprint() const override {
        X509* certificate = Ssl_ ? SSL_get0_peer_certificate(Ssl_.get()) : nullptr;
        return certificate ? CertificateFingerprint(certificate) : std::string();
    }
    TTlsPeerInfo PeerTlsInfo() const override {
        return Ssl_ ? TlsSessionInfo(Ssl_.get()) : TTlsPeerInfo();
    }
    void SetReadTimeout(int timeOutMs) override { ReadTimeoutMs_ = timeOutMs; }
    int64_t BytesRead() const override { return BytesRead_; }
    void StartAnswerClock(int timeOutMs, int64_t minBytesPerSecond) override;
    void EndAnswerClock() override { AnswerClock_.reset(); }

private:
    struct TAnswerClock {
        TClockType::time_point Start;
        int64_t StartBytes = 0;
        int TimeOutMs = 0;
        int64_t MinBytesPerSecond = 1;
    };
    // The earlier of the per-read deadline and the answer's deadline.
    TDeadline ReadDeadline() const;
    // Waits until fd is ready for events and returns those it is ready for; throws on
    // time-out and when the pump closed us.
    short Wait(int fd, short events, const TDeadline& deadline, const char* doing);
    // The addresses of host, looked up while the events keep running.
    TAddresses LookUp(const std::string& host, int port, const TDeadline& deadline);
    // Lets pending events run when the last chance is a slice ago, also while data flows.
    void PumpIfDue(uint64_t generation);
    void RunPump(uint64_t generation);
    void EnsureOpen() const;
    // Appends what the server sent next to In_, sending the queue meanwhile; throws when
    // nothing comes in time.
    void ReadMore();
    // Sends what the connection takes of the queue without waiting; true once it is empty.
    // A failure closes and throws; with whileReading it drops the queue instead, so that
    // the read that follows gives what the server sent before it went away, and its end.
    bool SendQueued(bool whileReading = false);
    // What a wait must watch for the queue to go on: POLLOUT, or POLLIN while TLS must read
    // before it can write; 0 when nothing is queued.
    short SendEvents() const;
    // Sends the whole queue; with dropInput, reading and dropping what arrives meanwhile.
    void Flush(bool dropInput);
    // Reads what has arrived, if anything, and drops it.
    void DropInput();
    // The next line without its line end, valid until the next read.
    std::string_view TakeLine(size_t maxLength);
    template <class TError = EConnectionLost>
    [[noreturn]] void FailClosed(const std::string& message);
    // Closes and throws ECertificateRefused carrying the certificate's fingerprint.
    [[noreturn]] void FailCertificate(const std::string& host, int verifyError,
                                      const std::string& fingerprint);

    TPumpEvents Pump_;
    TFd Fd_;
    TSslCtxPtr Ctx_;
    TTlsVerifyState Verify_;
    TSslPtr Ssl_;
    bool SslFailed_ = false;
    std::string Host_;
    std::string In_; // received, not yet handed out from InPos_ on
    size_t InPos_ = 0;
    std::vector<char> Chunk_ = std::vector<char>(kReadChunk);
    std::string Out_; // queued, not yet sent from OutPos_ on
    size_t OutPos_ = 0;
    size_t TlsRetry_ = 0;            // the length of a TLS write to be repeated; 0: none
    bool TlsRetryWantsRead_ = false; // ... once the socket is readable, not writable
    int ReadTimeoutMs_ = 0;
    int64_t BytesRead_ = 0;
    std::optional<TAnswerClock> AnswerClock_;
    // Bumped by every Close: a wait whose pump closed the transport sees the change.
    uint64_t Generation_ = 0;
    TClockType::time_point LastPump_ = TClockType::now();
};

void TSocketTransport::RunPump(uint64_t generation) {
    LastPump_ = TClockType::now();
    if (Pump_) Pump_();
    if (generation != Generation_) throw EConnectionLost("Connection closed by user");
}

void TSocketTransport::PumpIfDue(uint64_t generation) {
    if (TClockType::now() - LastPump_ >= std::chrono::milliseconds(kSliceMs)) RunPump(generation);
}

short TSocketTransport::Wait(int fd, short events, const TDeadline& deadline, const char* doing) {
    uint64_t generation = Generation_;
    for (;;) {
        int slice = kSliceMs;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TClockType::now())
                    .count();
            if (left <= 0) throw ETimeout("time-out " + std::string(doing) + " " + Host_);
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, slice);
        if (ready < 0 && errno != EINTR)
            throw EConnectionLost("waiting for " + Host_ + " failed: " + ErrnoText(errno));
        if (ready > 0) {
            PumpIfDue(generation);
            return entry.revents;
        }
        RunPump(generation);
    }
}

void TSocketTransport::EnsureOpen() const {
    if (!Fd_) throw EConnectionLost("Not connected");
}

template <class TError> void TSocketTransport::FailClosed(const std::string& message) {
    // After a failure OpenSSL must not be asked for an orderly shutdown.
    SslFailed_ = true;
    Close();
    throw TError(message);
}

void TSocketTransport::Connect(const std::string& host, int port, int timeOutMs) {
    Close();
    Host_ = host;
    BytesRead_ = 0;
    if (port <= 0 || port > 65535)
        throw EConnectionLost("invalid port " + std::to_string(port) + " for " + host);
    TDeadline deadline = DeadlineAfter(timeOutMs);
    TAddresses addresses = LookUp(host, port, deadline);
    std::string lastError = "no address";
    for (addrinfo* address = addresses.get(); address; address = address->ai_next) {
        TFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address->ai_protocol));
        if (!fd) {
            lastError = ErrnoText(errno);
            continue;
        }
        if (::connect(fd.Get(), address->ai_addr, address->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = ErrnoText(errno);
                continue;
            }
            Wait(fd.Get(), POLLOUT, deadline, "connecting to");
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error != 0) {
                lastError = ErrnoText(error);
                continue;
            }
        }
        // What is written is meant to go now: a command whose answer is awaited, a batch of
        // pipelined commands, a TLS record right after another. Batches are large, so Nagle's
        // algorithm would have nothing left to gather, only a write to hold back until the one
        // before it is acknowledged.
        int one = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Fd_ = std::move(fd);
        LastPump_ = TClockType::now();
        return;
    }
    throw EConnectionLost("cannot connect to " + host + ":" + std::to_string(port) + ": " +
                          lastError);
}

TAddresses TSocketTransport::LookUp(const std::string& host, int port, const TDeadline& deadline) {
    auto lookup = std::make_shared<TLookup>();
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        std::lock_guard lock(lookup->Mutex);
        if (lookup->Abandoned) {
            if (found) ::freeaddrinfo(found);
            return;
        }
        lookup->Status = status;
        lookup->Found = found;
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();

    const uint64_t generation = Generation_;
    try {
        for (;;) {
            {
                std::unique_lock lock(lookup->Mutex);
                if (lookup->Done.wait_for(lock, std::chrono::milliseconds(kSliceMs),
                                          [&] { return lookup->Finished; }))
                    break;
            }
            if (deadline && TClockType::now() >= *deadline)
                throw ETimeout("time-out finding the server " + host);
            RunPump(generation);
        }
    } catch (...) {
        std::lock_guard lock(lookup->Mutex);
        lookup->Abandoned = true;
        if (lookup->Found) ::freeaddrinfo(lookup->Found);
        lookup->Found = nullptr;
        throw;
    }
    std::lock_guard lock(lookup->Mutex);
    if (lookup->Status != 0)
        throw EConnectionLost("cannot find the server " + host + ": " +
                              ::gai_strerror(lookup->Status));
    TAddresses addresses(lookup->Found, ::freeaddrinfo);
    lookup->Found = nullptr;
    return addresses;
}

void TSocketTransport::StartTls(const std::string& host, const std::string& certPin) {
    EnsureOpen();
    if (Ssl_) throw ETlsRefused("TLS is already active on the connection to " + host);
    // What was queued before TLS goes out before it.
    Flush(false);
    // Anything the server sent before the handshake would be taken as protected later.
    if (InPos_ < In_.size())
        FailClosed<ETlsRefused>("the server " + host + " sent unexpected data before TLS started");
    Ctx_ = MakeClientTlsContext();
    Verify_ = TTlsVerifyState{NormalizeCertPin(certPin), X509_V_OK, false, {}};
    if (Ctx_) Ssl_ = MakeClientTlsSession(Ctx_.get(), Fd_.Get(), host, Verify_);
    if (!Ssl_) FailClosed<ETlsRefused>("cannot start TLS with " + host + ": " + TakeSslErrorText());
    // A TLS write that must wait is repeated later with the same bytes, which may have moved
    // in the queue meanwhile (what was sent before them is dropped from its front).
    SSL_set_mode(Ssl_.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Records are taken from the socket a read chunk at a time, not with two reads each (a
    // server writes a small record per answer). Every wait tries SSL_read first, so what
    // is held back in the session is never waited for.
    SSL_set_default_read_buffer_len(Ssl_.get(), kReadChunk);
    SSL_set_read_ahead(Ssl_.get(), 1);

    TDeadline deadline = DeadlineAfter(ReadTimeoutMs_);
    ERR_clear_error();
    for (;;) {
        int result = SSL_connect(Ssl_.get());
        if (result == 1) break;
        int error = SSL_get_error(Ssl_.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            Wait(Fd_.Get(), POLLIN, deadline, "starting TLS with");
        } else if (error == SSL_ERROR_WANT_WRITE) {
            Wait(Fd_.Get(), POLLOUT, deadline, "starting TLS with");
        } else {
            if (Verify_.FirstError != X509_V_OK) {
                ERR_clear_error();
                FailCertificate(host, Verify_.FirstError, Verify_.LeafFingerprint);
            }
            // A record that is no TLS at all: most likely the "+OK" greeting of a plain port.
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_WRONG_VERSION_NUMBER) {
                ERR_clear_error();
                FailClosed<EPlainTextAnswer>("the server " + host +
                                             " answered in plain text, not TLS: is this a "
                                             "plain port?");
            }
            const std::string reason =
                "TLS handshake with " + host + " failed: " + TakeSslErrorText();
            ERR_clear_error();
            FailClosed<ETlsRefused>(reason);
        }
    }
    long verified = SSL_get_verify_result(Ssl_.get());
    X509* certificate = SSL_get0_peer_certificate(Ssl_.get());
    if (!certificate) FailClosed<ETlsRefused>("the server " + host + " sent no certificate");
    if (verified != X509_V_OK && !Verify_.PinAccepted)
        FailCertificate(host, static_cast<int>(verified), CertificateFingerprint(certificate));
}

void TSocketTransport::FailCertificate(const std::string& host, int verifyError,
                                       const std::string& fingerprint) {
    SslFailed_ = true;
    Close();
    throw ECertificateRefused(TlsVerifyFailureText(host, verifyError), fingerprint);
}

void TSocketTransport::Write(std::string_view data) {
    EnsureOpen();
    Out_.append(data);
    Flush(false);
}

void TSocketTransport::WriteAhead(std::string_view data) {
    EnsureOpen();
    // The bytes already sent leave the queue once they are half of it: the queue stays
    // within twice what the caller keeps in it, without moving its bytes on every write.
    if (OutPos_ > 0 && OutPos_ >= Out_.size() / 2) {
        Out_.erase(0, OutPos_);
        OutPos_ = 0;
    }
    Out_.append(data);
    SendQueued();
}

void TSocketTransport::FlushDroppingInput() {
    if (Fd_) Flush(true);
}

short TSocketTransport::SendEvents() const {
    if (OutPos_ >= Out_.size()) return 0;
    return TlsRetry_ > 0 && TlsRetryWantsRead_ ? POLLIN : POLLOUT;
}

bool TSocketTransport::SendQueued(bool whileReading) {
    auto fail = [&](const std::string& message) {
        if (!whileReading) FailClosed(message);
        Out_.clear();
        OutPos_ = 0;
        TlsRetry_ = 0;
    };
    while (OutPos_ < Out_.size()) {
        const char* from = Out_.data() + OutPos_;
        size_t length = Out_.size() - OutPos_;
        if (Ssl_) {
            // OpenSSL's rule: a write that had to wait is repeated with the same length.
            length = TlsRetry_ > 0 ? TlsRetry_ : std::min(length, kTlsWriteBytes);
            size_t written = 0;
            ERR_clear_error();
            if (SSL_write_ex(Ssl_.get(), from, length, &written) != 1) {
                int error = SSL_get_error(Ssl_.get(), 0);
                if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
                    fail("sending to " + Host_ + " failed: " + TakeSslErrorText());
                    return true;
                }
                TlsRetry_ = length;
                TlsRetryWantsRead_ = error == SSL_ERROR_WANT_READ;
                return false;
            }
            TlsRetry_ = 0;
            OutPos_ += written;
        } else {
            ssize_t written = ::send(Fd_.Get(), from, length, MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
                if (errno != EINTR) {
                    fail("sending to " + Host_ + " failed: " + ErrnoText(errno));
                    return true;
                }
                continue;
            }
            OutPos_ += static_cast<size_t>(written);
        }
    }
    Out_.clear();
    OutPos_ = 0;
    return true;
}

void TSocketTransport::Flush(bool dropInput) {
    const uint64_t generation = Generation_;
    const TDeadline deadline = DeadlineAfter(ReadTimeoutMs_);
    while (!SendQueued()) {
        const short ready =
            Wait(Fd_.Get(), SendEvents() | (dropInput ? POLLIN : 0), deadline, "sending to");
        if (dropInput && (ready & (POLLIN | POLLHUP | POLLERR))) DropInput();
        PumpIfDue(generation);
    }
}

void TSocketTransport::DropInput() {
    if (Ssl_) {
        size_t received = 0;
        ERR_clear_error();
        if (SSL_read_ex(Ssl_.get(), Chunk_.data(), Chunk_.size(), &received) == 1) return;
        const int error = SSL_get_error(Ssl_.get(), 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
        FailClosed("the server " + Host_ + " closed the connection");
    }
    const ssize_t count = ::recv(Fd_.Get(), Chunk_.data(), Chunk_.size(), 0);
    if (count == 0) FailClosed("the server " + Host_ + " closed the connection");
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        FailClosed("reading from " + Host_ + " failed: " + ErrnoText(errno));
}

void TSocketTransport::StartAnswerClock(int timeOutMs, int64_t minBytesPerSecond) {
    if (timeOutMs <= 0) {
        AnswerClock_.reset();
        return;
    }
    AnswerClock_ = TAnswerClock{TClockType::now(), BytesRead_, timeOutMs,
                                std::max<int64_t>(1, minBytesPerSecond)};
}

TDeadline TSocketTransport::ReadDeadline() const {
    TDeadline deadline = DeadlineAfter(ReadTimeoutMs_);
    if (!AnswerClock_) return deadline;
    const TAnswerClock& clock = *AnswerClock_;
    int64_t earnedMs = (BytesRead_ - clock.StartBytes) * 1000 / clock.MinBytesPerSecond;
    TClockType::time_point answerEnd =
        clock.Start + std::chrono::milliseconds(clock.TimeOutMs + earnedMs);
    return deadline ? std::min(*deadline, answerEnd) : answerEnd;
}

void TSocketTransport::ReadMore() {
    TDeadline deadline = ReadDeadline();
    uint64_t generation = Generation_;
    for (;;) {
        EnsureOpen();
        // The queue goes out while the answers come in: neither waits for the other.
        SendQueued(true);
        const short events = static_cast<short>(POLLIN | SendEvents());
        size_t received = 0;
        if (Ssl_) {
            ERR_clear_error();
            if (SSL_read_ex(Ssl_.get(), Chunk_.data(), Chunk_.size(), &received) != 1) {
                int error = SSL_get_error(Ssl_.get(), 0);
                if (error == SSL_ERROR_WANT_READ) {
                    Wait(Fd_.Get(), events, deadline, "waiting for an answer from");
                    continue;
                }
                if (error == SSL_ERROR_WANT_WRITE) {
                    Wait(Fd_.Get(), POLLOUT, deadline, "waiting for an answer from");
                    continue;
                }
                if (error == SSL_ERROR_ZERO_RETURN ||
                    (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
                    FailClosed("the server " + Host_ + " closed the connection");
                FailClosed("reading from " + Host_ + " failed: " + TakeSslErrorText());
            }
        } else {
            ssize_t count = ::recv(Fd_.Get(), Chunk_.data(), Chunk_.size(), 0);
            if (count == 0) FailClosed("the server " + Host_ + " closed the connection");
            if (count < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    Wait(Fd_.Get(), events, deadline, "waiting for an answer from");
                } else if (errno != EINTR) {
                    FailClosed("reading from " + Host_ + " failed: " + ErrnoText(errno));
                }
                continue;
            }
            received = static_cast<size_t>(count);
        }
        In_.append(Chunk_.data(), received);
        BytesRead_ += static_cast<int64_t>(received);
        PumpIfDue(generation);
        return;
    }
}

std::string_view TSocketTransport::TakeLine(size_t maxLength) {
    EnsureOpen();
    size_t scanFrom = InPos_;
    for (;;) {
        size_t lf = In_.find('\n', scanFrom);
        if (lf != std::string::npos) {
            size_t end = lf;
            if (end > InPos_ && In_[end - 1] == '\r') --end;
            if (end - InPos_ > maxLength) break;
            const std::string_view line = std::string_view(In_).substr(InPos_, end - InPos_);
            // The buffer is emptied by the next read, not here: the line stays valid until then.
            InPos_ = lf + 1;
            return line;
        }
        // maxLength characters and a CR may wait for their LF; more cannot be a line.
        if (In_.size() - InPos_ > maxLength + 1) break;
        In_.erase(0, InPos_);
        InPos_ = 0;
        scanFrom = In_.size();
        ReadMore();
    }
    SslFailed_ = true;
    Close();
    throw ELineTooLong("the server " + Host_ + " sent a line longer than " +
                       std::to_string(maxLength) + " characters");
}

void TSocketTransport::Close() {
    if (Ssl_ && !SslFailed_) {
        // One attempt at a polite close_notify; the socket is going away regardless.
        SSL_shutdown(Ssl_.get());
        ERR_clear_error();
    }
    Ssl_.reset();
    Ctx_.reset();
    SslFailed_ = false;
    Fd_.Reset();
    In_.clear();
    InPos_ = 0;
    Out_.clear();
    OutPos_ = 0;
    TlsRetry_ = 0;
    AnswerClock_.reset();
    ++Generation_;
}

} // namespace

std::unique_ptr<TTransport> MakeSocketTransport(TPumpEvents pump) {
    // OpenSSL writes to the socket with write(): a peer that went away must give an error,
    // not end the program with SIGPIPE.
    static std::once_flag ignoreSigpipe;
    std::call_once(ignoreSigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    return std::make_unique<TSocketTransport>(std::move(pump));
}

} // namespace qm
