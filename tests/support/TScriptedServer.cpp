// The scripted loopback server: one thread that accepts a client and plays the script.
#include "TScriptedServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace qm::test {

namespace {

using TClockType = std::chrono::steady_clock;

// How long a step waits for the client before it counts as a difference.
constexpr auto kStepWait = std::chrono::seconds(5);
// Every wait is cut into 10 ms slices, so each loop rechecks Stopping_ and its deadline at least
// that often; this bounds how long Stop and the destructor wait for the thread.
constexpr int kSliceMs = 10;

// Takes the oldest queued OpenSSL error and then empties the queue, so that a later SSL_get_error
// on another call is not misled by it; an empty queue is reported as the connection having closed.
std::string SslErrorText() {
    unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0) return "connection closed";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

// Milliseconds until the deadline, truncated and clamped at zero so poll never gets a negative
// (endless) timeout; a deadline 3.7 ms away gives 3, one already past gives 0.
int MsLeft(TClockType::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClockType::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

} // namespace

// A server built from a plain list has no certificate, so any StartTls or StartTlsRefused step in
// its script becomes a mismatch.
TScriptedServer::TScriptedServer(std::initializer_list<TStep> steps)
    : TScriptedServer(std::vector<TStep>(steps), TServerCertificate{}) {}

TScriptedServer::TScriptedServer(std::vector<TStep> steps, const TServerCertificate& certificate)
    : Steps_(std::move(steps)) {
    // Ignored for the whole process so that a TLS write to a client that has gone fails with an
    // error instead of ending the test run; plain sends also pass MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    // The TLS context exists only when a certificate is given; Handshake tests ServerCtx_ to tell
    // the two kinds of server apart.
    if (!certificate.CertFile.empty()) {
        ServerCtx_.reset(SSL_CTX_new(TLS_server_method()));
        if (!ServerCtx_ ||
            SSL_CTX_use_certificate_chain_file(ServerCtx_.get(), certificate.CertFile.c_str()) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(ServerCtx_.get(), certificate.KeyFile.c_str(),
                                        SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("scripted server: cannot load " + certificate.CertFile);
    }
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then writes
    // back into address.
    ListenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (ListenFd_ < 0 ||
        ::bind(ListenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(ListenFd_, 4) != 0 ||
        ::getsockname(ListenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The socket must be closed here because a constructor that throws never runs the
        // destructor.
        if (ListenFd_ >= 0) ::close(ListenFd_);
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    }
    Port_ = ntohs(address.sin_port);
    // The thread starts last, once ListenFd_, Port_ and ServerCtx_ are set, because Run polls the
    // listening socket at once.
    Thread_ = std::thread([this] { Run(); });
}

// Only the listening socket changes, so this must run before the client connects; a connection
// accepted earlier keeps its sizes.
void TScriptedServer::LimitSocketBuffers(int bytes) {
    // Accepted sockets take the listening socket's sizes. The segment size is the one of a
    // small network, not loopback's 64 KB, from which the client's kernel would size its
    // own socket buffer at a megabyte or more.
    ::setsockopt(ListenFd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(ListenFd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    const int segment = 536;
    ::setsockopt(ListenFd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
}

// Stopping_ makes every waiting loop give up within a slice; the join comes before the close
// because the thread may still be polling ListenFd_.
TScriptedServer::~TScriptedServer() {
    Stopping_ = true;
    if (Thread_.joinable()) Thread_.join();
    ::close(ListenFd_);
}

// Called from the server thread while the test thread may be reading Mismatches_, hence the lock.
void TScriptedServer::Mismatch(const std::string& text) {
    std::lock_guard lock(Mutex_);
    Mismatches_.push_back(text);
}

std::vector<std::string> TScriptedServer::Received() const {
    std::lock_guard lock(Mutex_);
    return Received_;
}

std::vector<std::string> TScriptedServer::Mismatches() const {
    std::lock_guard lock(Mutex_);
    return Mismatches_;
}

// Loops that were still waiting for the client see Stopping_ and record their wait as a mismatch,
// so Mismatches() after Stop can list an unfinished step.
void TScriptedServer::Stop() {
    Stopping_ = true;
    if (Thread_.joinable()) Thread_.join();
}

// Waits at most 30 s for Run to report the script's end, then stops the thread; lines the client
// sends after the last step are still drained and reported as unexpected before the checks.
void TScriptedServer::ExpectFinished() {
    {
        std::unique_lock lock(Mutex_);
        Ended_.wait_for(lock, std::chrono::seconds(30), [this] { return ScriptEnded_; });
    }
    Stop();
    std::lock_guard lock(Mutex_);
    // StepsDone_ counts steps that succeeded in a row; Run stops at the first failed step, so any
    // failure leaves it below the script's size.
    EXPECT_EQ(StepsDone_, Steps_.size()) << "the script stopped early";
    for (const std::string& mismatch : Mismatches_)
        ADD_FAILURE() << mismatch;
}

void TScriptedServer::Run() {
    // A script always begins on an accepted connection; the loop runs steps in order and quits at
    // the first one returning false.
    bool ok = AcceptClient();
    for (size_t i = 0; ok && i < Steps_.size(); ++i) {
        ok = RunStep(Steps_[i]);
        if (ok) {
            std::lock_guard lock(Mutex_);
            StepsDone_ = i + 1;
        }
    }
    {
        std::lock_guard lock(Mutex_);
        // Set under the mutex before the notify, so the wait_for predicate in ExpectFinished
        // cannot miss the end.
        ScriptEnded_ = true;
    }
    Ended_.notify_all();
    // Only a script that ran to the end checks for extra lines; after a failed step the reason is
    // already recorded.
    if (ok) {
        // Whatever the client writes from here on was not in the script.
        for (;;) {
            while (!Pending_.empty()) {
                Mismatch("unexpected line from the client: " + Pending_.front());
                Pending_.pop_front();
            }
            // A final Close or ExpectClosed step leaves no client, which ends the drain at once.
            if (ClientFd_ < 0) break;
            TRead read = ReadSome(kSliceMs);
            // The drain ends on end of stream, or once stopping is asked and a slice brings
            // nothing, so a client still writing holds Stop back until it falls silent.
            if (read == TRead::Eof || (read == TRead::Nothing && Stopping_)) break;
        }
    }
    CloseClient();
}

bool TScriptedServer::AcceptClient() {
    // Closing first drops the old connection and its unmatched lines, so an Accept step starts the
    // next connection clean.
    CloseClient();
    auto deadline = TClockType::now() + kStepWait;
    while (!Stopping_ && TClockType::now() < deadline) {
        pollfd entry{ListenFd_, POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) > 0) {
            // Accepted sockets are non-blocking: reads and writes return EAGAIN instead of
            // blocking, and the loops poll in slices.
            ClientFd_ = ::accept4(ListenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (ClientFd_ >= 0) return true;
        }
    }
    // Recorded when no client came within five seconds or the server is stopping.
    Mismatch("no client connected");
    return false;
}

void TScriptedServer::CloseClient() {
    // SSL_shutdown sends the TLS close alert before the session is freed, and the cleared error
    // queue keeps this connection's errors out of the next one.
    if (ClientSsl_) SSL_shutdown(ClientSsl_.get());
    ClientSsl_.reset();
    ERR_clear_error();
    if (ClientFd_ >= 0) ::close(ClientFd_);
    ClientFd_ = -1;
    Buffer_.clear();
    Pending_.clear();
}

// Tries one read; when nothing is there it polls once for up to timeOutMs and tries again,
// returning Nothing if that second try also finds no data; data read is split into complete lines.
TScriptedServer::TRead TScriptedServer::ReadSome(int timeOutMs) {
    if (ClientFd_ < 0) return TRead::Eof;
    char chunk[16384];
    size_t received = 0;
    for (bool waited = false;; waited = true) {
        if (ClientSsl_) {
            // The TLS layer can hold decrypted bytes that poll would not show, so the read is
            // always tried before any poll.
            if (SSL_read_ex(ClientSsl_.get(), chunk, sizeof chunk, &received) == 1) break;
            int error = SSL_get_error(ClientSsl_.get(), 0);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return TRead::Eof;
            }
        } else {
            ssize_t count = ::recv(ClientFd_, chunk, sizeof chunk, 0);
            // recv returning 0 is the client's orderly close.
            if (count == 0) return TRead::Eof;
            if (count > 0) {
                received = static_cast<size_t>(count);
                break;
            }
            // EINTR is retried like EAGAIN; any other error counts as the connection being gone.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return TRead::Eof;
        }
        if (waited) return TRead::Nothing;
        pollfd entry{ClientFd_, POLLIN, 0};
        ::poll(&entry, 1, timeOutMs);
    }
    Buffer_.append(chunk, received);
    size_t lf;
    // Only LF-terminated lines are taken; "USER ann\r\nPA" yields the line "USER ann" and leaves
    // "PA" in Buffer_ for the next read.
    while ((lf = Buffer_.find('\n')) != std::string::npos) {
        std::string line = Buffer_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Buffer_.erase(0, lf + 1);
        {
            std::lock_guard lock(Mutex_);
            // Received_ is shared with the test thread and so is locked; Pending_ is touched only
            // by the server thread.
            Received_.push_back(line);
        }
        Pending_.push_back(std::move(line));
    }
    return TRead::Data;
}

// The five-second wait runs from the call, however many reads it takes; a line already pending
// returns at once.
bool TScriptedServer::NextLine(std::string& line, const char* waitingFor) {
    auto deadline = TClockType::now() + kStepWait;
    while (Pending_.empty()) {
        if (Stopping_ || TClockType::now() >= deadline) {
            Mismatch(std::string("no line from the client while waiting for ") + waitingFor);
            return false;
        }
        // The slice is shortened to the time left, so the wait ends close to the deadline instead
        // of up to a slice after it.
        if (ReadSome(std::min(kSliceMs, MsLeft(deadline))) == TRead::Eof) {
            Mismatch(std::string("the client closed the connection while the server waited for ") +
                     waitingFor);
            return false;
        }
    }
    line = std::move(Pending_.front());
    Pending_.pop_front();
    return true;
}

// Partial writes advance done until all bytes are out; it fails when the client is gone or five
// seconds pass without finishing.
bool TScriptedServer::WriteAll(const std::string& data) {
    size_t done = 0;
    auto deadline = TClockType::now() + kStepWait;
    while (done < data.size()) {
        if (ClientFd_ < 0 || TClockType::now() >= deadline) return false;
        size_t length = data.size() - done;
        short waitFor = POLLOUT;
        if (ClientSsl_) {
            size_t written = 0;
            if (SSL_write_ex(ClientSsl_.get(), data.data() + done, length, &written) == 1) {
                done += written;
                continue;
            }
            int error = SSL_get_error(ClientSsl_.get(), 0);
            // A TLS write can need to read from the peer first, so in that case the poll waits for
            // input, not for room to write.
            if (error == SSL_ERROR_WANT_READ)
                waitFor = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            ssize_t written = ::send(ClientFd_, data.data() + done, length, MSG_NOSIGNAL);
            if (written >= 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            // EAGAIN here means the send buffer is full, the state that tests using
            // LimitSocketBuffers aim for.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        }
        pollfd entry{ClientFd_, waitFor, 0};
        ::poll(&entry, 1, kSliceMs);
    }
    return true;
}

// With mustFail the script expects the client to reject the certificate: a failed handshake then
// counts as success, but the connection is closed, so later steps need an Accept to have a client
// again.
bool TScriptedServer::Handshake(bool mustFail) {
    if (!ServerCtx_) {
        Mismatch("a TLS step in a script of a server without a certificate");
        return false;
    }
    // Bytes already read as plain text would never reach the TLS layer, so the client must not
    // write before the handshake step.
    if (!Pending_.empty() || !Buffer_.empty()) {
        Mismatch("the client wrote before the TLS handshake");
        return false;
    }
    ClientSsl_.reset(SSL_new(ServerCtx_.get()));
    SSL_set_fd(ClientSsl_.get(), ClientFd_);
    SSL_set_accept_state(ClientSsl_.get());
    auto deadline = TClockType::now() + kStepWait;
    for (;;) {
        int result = SSL_accept(ClientSsl_.get());
        if (result == 1) break;
        int error = SSL_get_error(ClientSsl_.get(), result);
        if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
            TClockType::now() < deadline && !Stopping_) {
            pollfd entry{ClientFd_,
                         static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&entry, 1, kSliceMs);
            continue;
        }
        std::string reason = SslErrorText();
        ClientSsl_.reset(); // no orderly shutdown after a failed handshake
        CloseClient();
        if (!mustFail) Mismatch("TLS handshake failed: " + reason);
        return mustFail;
    }
    if (mustFail) {
        Mismatch("the client accepted the certificate");
        return false;
    }
    return true;
}

// A false result ends the script in Run; each failing case records its reason first.
bool TScriptedServer::RunStep(const TStep& step) {
    switch (step.Kind) {
    case Send: {
        std::string data;
        size_t start = 0;
        for (;;) {
            // Every "\n"-separated piece, the last included, gets CR LF: "+OK\nline" becomes
            // "+OK\r\nline\r\n", and a trailing "\n" as in "a\n" adds an empty line, "a\r\n\r\n".
            size_t lf = step.Text.find('\n', start);
            data += step.Text.substr(start, lf - start) + "\r\n";
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        if (WriteAll(data)) return true;
        Mismatch("could not send: " + step.Text.substr(0, 100));
        return false;
    }
    case SendRaw:
        if (WriteAll(step.Text)) return true;
        Mismatch("could not send raw bytes: " + step.Text.substr(0, 100));
        return false;
    case Expect: {
        std::string line;
        if (!NextLine(line, ("\"" + step.Text + "\"").c_str())) return false;
        if (line == step.Text) return true;
        Mismatch("expected \"" + step.Text + "\", the client wrote \"" + line + "\"");
        return false;
    }
    case ExpectAhead: {
        auto deadline = TClockType::now() + kStepWait;
        // Waits until at least Number lines are pending without consuming them, so the following
        // Expect steps still match them one by one.
        size_t wanted = static_cast<size_t>(step.Number);
        while (Pending_.size() < wanted && !Stopping_ && TClockType::now() < deadline) {
            if (ReadSome(kSliceMs) == TRead::Eof) break;
        }
        // A short settle shows whether more than the wanted lines were sent ahead.
        auto settle = TClockType::now() + std::chrono::milliseconds(30);
        // The settle runs only when the count is exactly reached; a surplus already read fails the
        // step at once.
        while (Pending_.size() == wanted && TClockType::now() < settle) {
            if (ReadSome(kSliceMs) == TRead::Eof) break;
        }
        if (Pending_.size() == wanted) return true;
        Mismatch("expected " + std::to_string(wanted) + " lines sent ahead, got " +
                 std::to_string(Pending_.size()));
        return false;
    }
    // The step fails on any pending line, even one read before it began, and on five seconds
    // without the client closing.
    case ExpectClosed: {
        auto deadline = TClockType::now() + kStepWait;
        for (;;) {
            if (!Pending_.empty()) {
                Mismatch("expected the client to close, it wrote \"" + Pending_.front() + "\"");
                return false;
            }
            if (Stopping_ || TClockType::now() >= deadline) {
                Mismatch("the client did not close the connection");
                return false;
            }
            if (ReadSome(kSliceMs) == TRead::Eof) break;
        }
        CloseClient();
        return true;
    }
    case Close:
        CloseClient();
        return true;
    case Accept:
        return AcceptClient();
    case StartTls:
        return Handshake(false);
    case StartTlsRefused:
        return Handshake(true);
    case Pause: {
        // Sleeps in slices so that stopping cuts the pause short; the step succeeds either way.
        auto until = TClockType::now() + std::chrono::milliseconds(step.Number);
        while (!Stopping_ && TClockType::now() < until)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kSliceMs, MsLeft(until))));
        return true;
    }
    }
    // Reached only for a value outside the listed kinds, which fails the script.
    return false;
}

} // namespace qm::test
