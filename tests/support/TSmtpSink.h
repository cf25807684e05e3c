// A loopback SMTP server for tests that accepts every message and remembers its recipients,
// so that a test can count the challenges a check sent. It serves its connections in
// parallel, and can be made to stop halfway.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class TSmtpSink {
public:
    // offerAuth: EHLO offers AUTH PLAIN and LOGIN, and any credentials are accepted.
    explicit TSmtpSink(bool offerAuth = false);
    ~TSmtpSink();
    TSmtpSink(const TSmtpSink&) = delete;
    TSmtpSink& operator=(const TSmtpSink&) = delete;

    int Port() const { return Port_; }
    // The recipient of every message accepted so far, in order.
    std::vector<std::string> Recipients() const;
    int Connections() const { return Connections_; }
    // After `messages` more messages were accepted the server goes away: every connection
    // is dropped at its next command and new ones are closed at once.
    void StopAfter(int messages);
    // Answers every RCPT with reply (e.g. "550 5.1.1 unknown" or "451 4.3.0 later") until it
    // is set empty again; no message is then accepted.
    void RefuseRecipients(const std::string& reply);

private:
    void Run();
    void Serve(int client);

    bool OfferAuth_ = false;
    int ListenFd_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stopping_{false};
    std::atomic<int> Connections_{0};
    std::atomic<bool> Gone_{false};
    mutable std::mutex Mutex_;
    std::vector<std::string> Recipients_;
    int StopAfter_ = -1;    // messages still accepted before the server goes; -1: no end
    std::string RcptReply_; // the answer to RCPT when not empty
    std::thread Thread_;
    std::vector<std::thread> Clients_; // touched by the accepting thread only
};

} // namespace qm::test
