// A loopback POP3 server for tests that plays a script of lines to send and lines to
// expect, and records every difference from it.
#pragma once

#include "core/uTls.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

enum TStepKind {
    Send,            // a line (or several, separated by "\n"), each sent with CR LF
    SendRaw,         // bytes sent as they are
    Expect,          // the next line the client writes must equal Text
    ExpectAhead,     // exactly Number more lines have arrived, unanswered (pipelining)
    ExpectClosed,    // the client closes the connection without writing anything more
    Close,           // the server closes the connection
    Accept,          // wait for the next connection (the current one is closed)
    StartTls,        // server side of a TLS handshake with the server's certificate
    StartTlsRefused, // a TLS handshake the client must refuse
    Pause,           // wait Number milliseconds
};

struct TStep {
    TStep(TStepKind kind) : Kind(kind) {}
    TStep(TStepKind kind, std::string text) : Kind(kind), Text(std::move(text)) {}
    TStep(TStepKind kind, const char* text) : Kind(kind), Text(text) {}
    TStep(TStepKind kind, int number) : Kind(kind), Number(number) {}
    TStepKind Kind;
    std::string Text;
    int Number = 0;
};

// PEM files of the certificate chain and key the server shows in TLS steps.
struct TServerCertificate {
    std::string CertFile;
    std::string KeyFile;
};

class TScriptedServer {
public:
    TScriptedServer(std::initializer_list<TStep> steps);
    explicit TScriptedServer(std::vector<TStep> steps, const TServerCertificate& certificate = {});
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    int Port() const { return Port_; }
    // Gives the connections accepted from now on socket buffers of about bytes each way,
    // so that a test can fill them with little data.
    void LimitSocketBuffers(int bytes);

    // Waits for the script to end, stops the server and checks (gtest) that every step ran,
    // nothing differed and the client wrote nothing the script did not expect.
    void ExpectFinished();
    // Stops the server at once, without checking.
    void Stop();
    // Every line the client wrote, in order (complete once stopped).
    std::vector<std::string> Received() const;
    // Every difference from the script, in words.
    std::vector<std::string> Mismatches() const;

private:
    enum class TRead { Data, Eof, Nothing };

    void Run();
    bool RunStep(const TStep& step);
    bool AcceptClient();
    void CloseClient();
    TRead ReadSome(int timeOutMs);
    bool NextLine(std::string& line, const char* waitingFor);
    bool WriteAll(const std::string& data);
    bool Handshake(bool mustFail);
    void Mismatch(const std::string& text);

    std::vector<TStep> Steps_;
    TSslCtxPtr ServerCtx_;
    int ListenFd_ = -1;
    int Port_ = 0;
    // Owned by the server thread while it runs.
    int ClientFd_ = -1;
    TSslPtr ClientSsl_;
    std::string Buffer_;              // received bytes not yet split into lines
    std::deque<std::string> Pending_; // received lines not yet matched by a step

    mutable std::mutex Mutex_;
    std::condition_variable Ended_;
    bool ScriptEnded_ = false;
    size_t StepsDone_ = 0;
    std::vector<std::string> Received_;
    std::vector<std::string> Mismatches_;
    std::atomic<bool> Stopping_{false};
    std::thread Thread_;
};

// One script after another.
inline std::vector<TStep> operator+(std::vector<TStep> a, const std::vector<TStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace qm::test
