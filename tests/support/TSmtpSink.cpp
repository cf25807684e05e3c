// The test SMTP sink: a thread per connection, every command accepted.
#include "support/TSmtpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {
namespace {

// A single send; the line counts as written only if all of it went out in that call, and one line
// may carry several reply lines joined by CR LF.
bool WriteLine(int fd, const std::string& line) {
    const std::string data = line + "\r\n";
    return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// The next line without its line end; false when the client went away, stayed silent for
// five seconds or the sink stops.
bool ReadLine(int fd, std::string& buffer, std::string& line, const std::atomic<bool>& stop) {
    // Lines already buffered are returned before any read, so pipelined commands are served in
    // order.
    for (;;) {
        if (size_t end = buffer.find("\r\n"); end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        // The silence counter restarts for each read: 100 polls of 50 ms make the five seconds.
        int waited = 0;
        for (pollfd poller{fd, POLLIN, 0}; ::poll(&poller, 1, 50) <= 0; waited += 50)
            if (stop || waited >= 5000) return false;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

} // namespace

// Port 0 lets the kernel choose a free loopback port, read back with getsockname before the accept
// thread starts.
TSmtpSink::TSmtpSink(bool offerAuth) : OfferAuth_(offerAuth) {
    ListenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(ListenFd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(ListenFd_, 8);
    ::getsockname(ListenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    Port_ = ntohs(address.sin_port);
    Thread_ = std::thread([this] { Run(); });
}

// Stopping_ ends the accept loop and each connection's ReadLine within 50 ms; the accept thread is
// joined first so Clients_ no longer grows while it is walked.
TSmtpSink::~TSmtpSink() {
    Stopping_ = true;
    Thread_.join();
    for (std::thread& client : Clients_)
        client.join();
    ::close(ListenFd_);
}

std::vector<std::string> TSmtpSink::Recipients() const {
    std::lock_guard lock(Mutex_);
    return Recipients_;
}

// Every accepted connection counts in Connections_, including those closed at once without a
// greeting when the sink is gone.
void TSmtpSink::Run() {
    while (!Stopping_) {
        pollfd poller{ListenFd_, POLLIN, 0};
        if (::poll(&poller, 1, 50) <= 0) continue;
        const int client = ::accept4(ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++Connections_;
        if (Gone_) {
            ::close(client);
            continue;
        }
        Clients_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

// A positive count accepts that many more messages before the sink goes; zero or less makes it go
// now.
void TSmtpSink::StopAfter(int messages) {
    std::lock_guard lock(Mutex_);
    StopAfter_ = messages;
    if (messages <= 0) Gone_ = true;
}

// The reply answers every later RCPT command; an empty reply restores "250 ok".
void TSmtpSink::RefuseRecipients(const std::string& reply) {
    std::lock_guard lock(Mutex_);
    RcptReply_ = reply;
}

void TSmtpSink::Serve(int client) {
    std::string buffer, line, recipient;
    if (!WriteLine(client, "220 sink ready")) return;
    // Gone_ is tested again after the read, so a connection waiting when the sink goes drops
    // without answering.
    while (!Stopping_ && !Gone_ && ReadLine(client, buffer, line, Stopping_)) {
        if (Gone_) return;
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO") {
            WriteLine(client, OfferAuth_ ? "250-sink\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME"
                                         : "250-sink\r\n250 8BITMIME");
        } else if (verb == "AUTH" && OfferAuth_) {
            // RFC 4954: LOGIN asks for the name and the password, PLAIN for both at once;
            // an initial response on the AUTH line answers the first question.
            const size_t blank = line.find(' ', 5);
            // An argument after the mechanism is an initial response: "AUTH LOGIN" gets two 334
            // prompts, "AUTH LOGIN abc" one, "AUTH PLAIN abc" none; every answer is accepted.
            const bool initial = blank != std::string::npos;
            const bool login = line.compare(5, 5, "LOGIN") == 0;
            int questions = (login ? 2 : 1) - (initial ? 1 : 0);
            while (questions-- > 0) {
                WriteLine(client, "334 ");
                if (!ReadLine(client, buffer, line, Stopping_)) return;
            }
            WriteLine(client, "235 2.7.0 accepted");
        } else if (verb == "RCPT") {
            // Only the last RCPT's address is kept, so each message is recorded under one
            // recipient; without angle brackets it is empty.
            const size_t open = line.find('<'), close = line.rfind('>');
            recipient = open != std::string::npos && close > open
                            ? line.substr(open + 1, close - open - 1)
                            : std::string();
            std::string reply;
            {
                std::lock_guard lock(Mutex_);
                reply = RcptReply_;
            }
            WriteLine(client, reply.empty() ? "250 ok" : reply);
        } else if (verb == "DATA") {
            WriteLine(client, "354 go ahead");
            // The body is read and thrown away up to the lone "." line.
            while (ReadLine(client, buffer, line, Stopping_) && line != ".") {
            }
            {
                std::lock_guard lock(Mutex_);
                if (Gone_) return; // gone before the message was accepted
                Recipients_.push_back(recipient);
                // A countdown: after StopAfter(2) the second accepted message sets Gone_, and
                // later commands and connections are dropped.
                if (StopAfter_ > 0 && --StopAfter_ == 0) Gone_ = true;
            }
            WriteLine(client, "250 queued");
        } else if (verb == "QUIT") {
            WriteLine(client, "221 bye");
            return;
        } else {
            WriteLine(client, "250 ok");
        }
    }
}

} // namespace qm::test
