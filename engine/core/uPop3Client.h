// A POP3 session (RFC 1939, CAPA from RFC 2449, STLS from RFC 2595) over a transport, with
// pipelining of announced read-only commands (RFC 2449 section 6.6).
#pragma once

#include "core/uMailProtocol.h"
#include "core/uTransport.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One answer of the server.
struct TPop3Reply {
    bool Positive = false;
    std::string Text; // the first line after its status word
    std::string Body; // a positive multi-line answer, unstuffed, each line ending CR LF,
                      // without "."
    // The lines of Body without their line ends (for small answers such as CAPA).
    std::vector<std::string> Lines() const;
};

class TPop3Client {
public:
    // Bound of a status line; a line of a multi-line answer is bounded only by the answer.
    static constexpr size_t kMaxLineLength = 16384;
    // Each answer must arrive within the time-out plus the time its bytes take at this rate
    // (32 kbit/s): a 100 MB message on any usable link still arrives, while a server that
    // trickles bytes fails the answer after about the time-out.
    static constexpr int64_t kMinBytesPerSecond = 4096;
    // The longest wait for the greeting (and, with TLS from the start, the handshake) when
    // the time-out is longer.
    static constexpr int kGreetingTimeOutMs = 15000;
    static constexpr size_t kDefaultMaxAnswerBytes = size_t{256} * 1024 * 1024;
    // Planned commands written ahead of the one being answered. The commands the refill
    // leaves in flight (below) outlast a round trip of well over 100 ms at the rate a fast
    // server answers the check's commands (some 60,000 a second), so the link never idles
    // while a top-up travels. Their text (under 500 KB) waits in the transport's queue and
    // goes out while answers are read, so a server that writes its answers before it reads
    // further never holds the client's writes up.
    static constexpr size_t kPipelineWindow = 16384;
    // Deletions sent ahead: fewer, so that Stop still keeps most of a long deletion unsent.
    static constexpr size_t kDeletionWindow = 1024;
    // The window is topped up once fewer than half of it are in flight, in one write: a
    // write (and a TLS record) per answer read would cost more than the answers themselves.

    explicit TPop3Client(std::unique_ptr<TTransport> transport);

    void SetMaxAnswerBytes(size_t bytes) { MaxAnswerBytes_ = bytes; }
    void SetPipelining(bool enabled);
    // Replaces kGreetingTimeOutMs, so that a test of a silent server waits a moment only.
    void SetGreetingBound(int ms) { GreetingBoundMs_ = ms; }
    // Called while a multi-line answer arrives with the bytes of it read so far.
    void SetProgress(TProgressCallback callback) { Progress_ = std::move(callback); }

    // Opens the session: TCP (and TLS at once with security 3), the greeting, CAPA, and
    // STLS as security asks (0 never, 1 when offered, 2 required). With STARTTLS required
    // STLS goes without CAPA, since what CAPA says before TLS decides nothing then: a
    // refusal of STLS is the server not offering STARTTLS. After STLS, CAPA is asked again
    // (RFC 2595 section 4: nothing learnt before TLS counts after it). Closes on failure.
    void Connect(const std::string& host, int port, int security, const std::string& certPin,
                 int timeOutMs);
    // USER and PASS, each to be answered positively, then CAPA (again, unless the server
    // refused it before). Over TLS, when the capabilities asked after TLS came up offer
    // PIPELINING, USER, PASS, CAPA and STAT go in one write and their answers are read in
    // order; the answer to STAT then answers the next STAT asked before any other command.
    void Login(const std::string& user, const std::string& password);
    // Sends QUIT and closes. After a session in which DELE was answered positively the
    // answer to QUIT is read (RFC 1939 section 6: the deletions happen in the UPDATE state
    // that its +OK confirms); a negative answer, a time-out or a lost connection there
    // throws ENetworkError, since the deletions are then not confirmed. Called while an
    // answer is being read (Stop from the event pump), it sends QUIT and closes only.
    void Disconnect();
    // Closes without a word to the server.
    void Close();
    bool Connected() const { return Transport_->IsOpen(); }

    // Sends one command and reads its answer; a positive answer to TOP, RETR, CAPA and
    // to UIDL or LIST without argument brings the lines that follow it.
    TPop3Reply Execute(const std::string& command);
    // As Execute; a negative answer throws ENetworkError carrying the reply text.
    TPop3Reply ExecutePositive(const std::string& command);
    // The read-only commands (LIST n, TOP n m, RETR n, UIDL n, UIDL) the caller gives
    // next, in order; the plan ends at the first other command. While the server offers
    // PIPELINING they are sent ahead and their answers read when they are asked for.
    void PlanAhead(std::vector<std::string> commands);
    // The planned commands whose answers have not been asked for yet, in order.
    std::vector<std::string> PendingPlan() const;
    // As PlanAhead for DELE n commands, which RFC 2449 section 6.6 lets a client send ahead
    // like any other. A DELE sent ahead takes effect at QUIT whether or not its answer was
    // asked for: Disconnect then reads the answers still in flight and confirms.
    void PlanDeletions(std::vector<std::string> commands);
    // Drops the planned commands not yet sent; those sent ahead stay to be asked for.
    void CutPlan() { Plan_.clear(); }
    // How many planned commands were sent ahead and their answers not yet asked for.
    size_t SentAhead() const { return InFlight_.size(); }

    const std::string& Greeting() const { return Greeting_; }
    const std::vector<std::string>& Capabilities() const { return Capabilities_; }
    bool HasCapability(std::string_view name) const;
    bool IsTls() const { return Transport_->IsTls(); }
    std::string PeerFingerprint() const { return Transport_->PeerFingerprint(); }
    bool PipeliningActive() const;

private:
    void SendCommand(const std::string& command);
    TPop3Reply ReadReply(const std::string& command, bool reportProgress);
    // TLS from the start as security asks, then the greeting, both within the greeting's
    // bound; silence there throws ENoGreeting (or ETimeout when TLS was asked for).
    TPop3Reply ReadGreeting(const std::string& host, const std::string& certPin);
    void ReadCapabilities();
    // USER, PASS, CAPA and STAT in one write; the same results as one command at a time.
    void PipelinedLogin(const std::string& user, const std::string& password);
    // Remembers the sizes the server gives in answers to RETR and LIST n.
    void NoteSize(const std::string& command, const std::string& text);
    // The size of the message a RETR brings as the server gave it; 0 when it did not.
    size_t ExpectedSize(const std::string& command) const;
    // Reads and drops the answers of the commands sent ahead and not asked for.
    void DrainInFlight();
    // Drops the plan and what is in flight; closes when the stream is out of step.
    void Abandon(bool close);

    std::unique_ptr<TTransport> Transport_;
    TProgressCallback Progress_;
    size_t MaxAnswerBytes_ = kDefaultMaxAnswerBytes;
    bool PipeliningEnabled_ = true;
    int Security_ = 2;
    bool CapaRefused_ = false;            // CAPA was refused in this session
    bool CapabilitiesOverTls_ = false;    // Capabilities_ were asked over TLS before the login
    std::optional<TPop3Reply> LoginStat_; // the answer to the STAT sent with the login
    size_t Window_ = kPipelineWindow;
    bool Deleted_ = false; // DELE answered positively in this session
    int Reading_ = 0;      // answers being read (Disconnect may come from within a read)
    int Exchanging_ = 0;   // commands being written or answered (the pump runs meanwhile)
    int TimeOutMs_ = 0;
    int GreetingBoundMs_ = kGreetingTimeOutMs;
    std::string Greeting_;
    std::vector<std::string> Capabilities_;
    std::deque<std::string> Plan_;     // announced, not yet sent
    std::deque<std::string> InFlight_; // sent ahead, answer not yet read
    size_t AnnouncedSize_ = 0;         // in the first line of the answer to the last RETR
    std::string ListedMessage_;        // the number of the last LIST n ...
    size_t ListedSize_ = 0;            // ... and the size in its answer
};

} // namespace qm
