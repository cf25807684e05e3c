// The POP3 session: command and answer framing, CAPA and STLS, and the sliding window of
// commands sent ahead while the server allows pipelining.
#include "core/uPop3Client.h"

#include "core/uErrors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace qm {

namespace {

constexpr size_t kProgressStep = 8 * 1024;

// An answer whose first word is neither +OK nor -ERR. InStep: no further lines can belong
// to it, so the conversation may go on.
class EUnexpectedAnswer : public EProtocolViolation {
public:
    EUnexpectedAnswer(const std::string& line, bool inStep)
        : EProtocolViolation("unexpected answer from the server: " + line.substr(0, 200), line),
          InStep(inStep) {}
    bool InStep;
};

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Verb(std::string_view command) {
    std::vector<std::string_view> words = Words(command);
    std::string verb(words.empty() ? std::string_view() : words.front());
    for (char& c : verb)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

// RFC 1939 and RFC 2449: the commands whose positive answer is followed by lines.
bool IsMultiLine(std::string_view command) {
    std::vector<std::string_view> words = Words(command);
    if (words.empty()) return false;
    std::string verb = Verb(command);
    if (verb == "CAPA" || verb == "TOP" || verb == "RETR") return true;
    return (verb == "UIDL" || verb == "LIST") && words.size() == 1;
}

bool IsNumber(std::string_view word) {
    return !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The read-only commands that may be sent ahead: their answers do not depend on order.
bool IsPlannable(const std::string& command) {
    std::vector<std::string_view> words = Words(command);
    if (words.empty() || command.find("  ") != std::string::npos || command.front() == ' ' ||
        command.back() == ' ')
        return false;
    std::string_view verb = words.front();
    if (verb == "UIDL") return words.size() == 1 || (words.size() == 2 && IsNumber(words[1]));
    if (verb == "LIST" || verb == "RETR") return words.size() == 2 && IsNumber(words[1]);
    if (verb == "TOP") return words.size() == 3 && IsNumber(words[1]) && IsNumber(words[2]);
    return false;
}

bool IsDeletion(const std::string& command) {
    std::vector<std::string_view> words = Words(command);
    return words.size() == 2 && words[0] == "DELE" && IsNumber(words[1]) &&
           command.size() == 5 + words[1].size();
}

// Counts an answer being read and bounds it by time for as long as it is read.
class TReadingAnswer {
public:
    TReadingAnswer(TTransport& transport, int& reading, int timeOutMs)
        : Transport_(transport), Reading_(reading) {
        ++Reading_;
        // An answer must arrive whole within the time-out plus the time its bytes take at
        // kMinBytesPerSecond. A server that trickles bytes then holds an answer for about
        // the time-out, not for ever, while a large message on any usable link (faster than
        // that rate) still arrives; a faster endless answer meets the size bound instead.
        if (Reading_ == 1) Transport_.StartAnswerClock(timeOutMs, TPop3Client::kMinBytesPerSecond);
    }
    ~TReadingAnswer() {
        if (--Reading_ == 0) Transport_.EndAnswerClock();
    }
    TReadingAnswer(const TReadingAnswer&) = delete;
    TReadingAnswer& operator=(const TReadingAnswer&) = delete;

private:
    TTransport& Transport_;
    int& Reading_;
};

} // namespace

std::vector<std::string> TPop3Reply::Lines() const {
    std::vector<std::string> lines;
    std::string_view rest = Body;
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return lines;
}

TPop3Client::TPop3Client(std::unique_ptr<TTransport> transport)
    : Transport_(std::move(transport)) {}

void TPop3Client::SetPipelining(bool enabled) {
    PipeliningEnabled_ = enabled;
    if (!enabled) Plan_.clear();
}

bool TPop3Client::HasCapability(std::string_view name) const {
    return std::any_of(Capabilities_.begin(), Capabilities_.end(), [&](const std::string& line) {
        std::vector<std::string_view> words = Words(line);
        return !words.empty() && EqualsNoCase(words.front(), name);
    });
}

bool TPop3Client::PipeliningActive() const {
    return PipeliningEnabled_ && HasCapability("PIPELINING");
}

void TPop3Client::Connect(const std::string& host, int port, int security,
                          const std::string& certPin, int timeOutMs) {
    Close();
    Security_ = security >= 0 && security <= 3 ? security : 2;
    Greeting_.clear();
    Capabilities_.clear();
    CapaRefused_ = false;
    CapabilitiesOverTls_ = false;
    LoginStat_.reset();
    TimeOutMs_ = timeOutMs;
    try {
        Transport_->SetReadTimeout(timeOutMs);
        Transport_->Connect(host, port, timeOutMs);
        TPop3Reply greeting = ReadGreeting(host, certPin);
        Transport_->SetReadTimeout(timeOutMs);
        if (!greeting.Positive)
            throw EServerRefused("the server refused the connection: " + greeting.Text,
                                 greeting.Text);
        Greeting_ = greeting.Text;
        // Required STARTTLS asks no CAPA first: what it says before TLS is not to be trusted
        // after it (RFC 2595 section 4), and STLS itself tells whether the server offers TLS.
        if (Security_ != 2) ReadCapabilities();
        if (Security_ == 2) {
            if (!Execute("STLS").Positive)
                throw ENoStartTls("the server does not offer STARTTLS, and the account "
                                  "requires it: the password was not sent");
            Transport_->StartTls(host, certPin);
            ReadCapabilities();
        } else if (Security_ == 1 && HasCapability("STLS")) {
            ExecutePositive("STLS");
            Transport_->StartTls(host, certPin);
            // RFC 2595 section 4: nothing learnt before TLS is to be trusted after it.
            ReadCapabilities();
        }
        // Over TLS the capabilities are now the server's own (with security 3 the CAPA above
        // already went over TLS): the login may rely on them.
        CapabilitiesOverTls_ = IsTls();
    } catch (...) {
        Close();
        throw;
    }
}

TPop3Reply TPop3Client::ReadGreeting(const std::string& host, const std::string& certPin) {
    // A server greets at once (RFC 1939 section 4); silence is a client and a server that
    // do not speak the same thing on this port, and is not worth the whole time-out.
    const int boundMs = TimeOutMs_ > 0 ? std::min(TimeOutMs_, GreetingBoundMs_) : GreetingBoundMs_;
    const std::string within = " within " + std::to_string((boundMs + 999) / 1000) + " s";
    Transport_->SetReadTimeout(boundMs);
    try {
        if (Security_ == 3) Transport_->StartTls(host, certPin);
    } catch (const ETimeout&) {
        throw ETimeout("the server " + host + " did not answer the TLS handshake" + within);
    }
    try {
        return ReadReply({}, false);
    } catch (const ETimeout&) {
        if (Security_ == 3)
            throw ETimeout("the server " + host + " sent no greeting over TLS" + within);
        throw ENoGreeting("the server " + host + " sent no greeting" + within +
                          ": is this a TLS port?");
    }
}

void TPop3Client::Login(const std::string& user, const std::string& password) {
    if (Security_ >= 2 && !IsTls()) {
        Close();
        throw ETlsRefused("the password is not sent over an unencrypted connection");
    }
    const bool lineBreak = (user + password).find_first_of("\r\n") != std::string::npos;
    if (CapabilitiesOverTls_ && PipeliningActive() && !lineBreak && InFlight_.empty() &&
        Plan_.empty()) {
        PipelinedLogin(user, password);
        return;
    }
    try {
        ExecutePositive("USER " + user);
        ExecutePositive("PASS " + password);
    } catch (const EServerRefused& error) {
        throw ELoginRefused(error.what(), error.ServerReply);
    }
    // RFC 2449 section 4: the capabilities may differ once logged in.
    if (!CapaRefused_) ReadCapabilities();
}

void TPop3Client::PipelinedLogin(const std::string& user, const std::string& password) {
    if (!Connected()) throw EConnectionLost("Not connected");
    ++Exchanging_;
    struct TEndExchange {
        int& Count;
        ~TEndExchange() { --Count; }
    } endExchange{Exchanging_};
    // A refusal of USER or PASS is the answer that counts: the answers after it are read to
    // keep the session in step, and a server that hangs up meanwhile changes nothing.
    auto refused = [](const char* verb, const TPop3Reply& reply) {
        return ELoginRefused(std::string("the server refused ") + verb +
                                 (reply.Text.empty() ? std::string() : ": " + reply.Text),
                             reply.Text);
    };
    try {
        Transport_->WriteAhead("USER " + user + "\r\nPASS " + password + "\r\nCAPA\r\nSTAT\r\n");
        const TPop3Reply userReply = ReadReply("USER", true);
        TPop3Reply passReply;
        try {
            passReply = ReadReply("PASS", true);
        } catch (const ENetworkError&) {
            if (!userReply.Positive) {
                Abandon(true);
                throw refused("USER", userReply);
            }
            throw;
        }
        const bool loggedIn = userReply.Positive && passReply.Positive;
        TPop3Reply capaReply;
        TPop3Reply statReply;
        try {
            capaReply = ReadReply("CAPA", true);
            statReply = ReadReply("STAT", true);
        } catch (const ENetworkError&) {
            if (!loggedIn) {
                Abandon(true);
                throw refused(userReply.Positive ? "PASS" : "USER",
                              userReply.Positive ? passReply : userReply);
            }
            throw;
        }
        if (!userReply.Positive) throw refused("USER", userReply);
        if (!passReply.Positive) throw refused("PASS", passReply);
        // RFC 2449 section 4: the capabilities may differ once logged in.
        CapaRefused_ = !capaReply.Positive;
        Capabilities_ = capaReply.Positive ? capaReply.Lines() : std::vector<std::string>();
        LoginStat_ = std::move(statReply);
    } catch (const ELoginRefused&) {
        throw;
    } catch (...) {
        // Answers of the batch may still be on their way: the stream is out of step.
        Abandon(true);
        throw;
    }
}

void TPop3Client::ReadCapabilities() {
    TPop3Reply reply = Execute("CAPA");
    CapaRefused_ = !reply.Positive;
    Capabilities_ = reply.Positive ? reply.Lines() : std::vector<std::string>();
}

void TPop3Client::Disconnect() {
    // From within an exchange (Stop pressed while it waits) the stream is mid-command: the
    // answer to QUIT cannot be told apart there, so it is only sent.
    const bool deletionSent = std::any_of(InFlight_.begin(), InFlight_.end(), IsDeletion);
    bool confirm =
        (Deleted_ || deletionSent) && Reading_ == 0 && Exchanging_ == 0 && Transport_->IsOpen();
    Deleted_ = false;
    if (confirm) {
        TPop3Reply reply;
        try {
            // The answers still on the wire come first; then the one to QUIT.
            DrainInFlight();
            Plan_.clear();
            Transport_->Write("QUIT\r\n");
            reply = ReadReply("QUIT", false);
        } catch (const ENetworkError& error) {
            Abandon(true);
            RethrowWithContext(error, "the server did not confirm the deletions: ");
        } catch (...) {
            Abandon(true);
            throw;
        }
        Transport_->Close();
        if (!reply.Positive)
            throw EServerRefused("the server did not confirm the deletions: " +
                                     (reply.Text.empty() ? std::string("-ERR") : reply.Text),
                                 reply.Text);
        return;
    }
    Abandon(false);
    if (Transport_->IsOpen()) {
        try {
            // Behind what is still queued; the answers to it are not read.
            Transport_->WriteAhead("QUIT\r\n");
            Transport_->FlushDroppingInput();
        } catch (const ENetworkError&) {
            // The connection is closed below either way.
        }
    }
    Transport_->Close();
}

void TPop3Client::Close() {
    Abandon(true);
}

void TPop3Client::Abandon(bool close) {
    Plan_.clear();
    InFlight_.clear();
    LoginStat_.reset();
    if (close) {
        Transport_->Close();
        Deleted_ = false;
    }
}

void TPop3Client::PlanAhead(std::vector<std::string> commands) {
    Plan_.clear();
    if (!PipeliningActive() || !Connected()) return;
    size_t start = 0;
    // Commands already sent ahead keep their place when the new plan begins with them.
    if (!InFlight_.empty() && commands.size() >= InFlight_.size() &&
        std::equal(InFlight_.begin(), InFlight_.end(), commands.begin()))
        start = InFlight_.size();
    for (size_t i = start; i < commands.size() && IsPlannable(commands[i]); ++i)
        Plan_.push_back(std::move(commands[i]));
    Window_ = kPipelineWindow;
}

void TPop3Client::PlanDeletions(std::vector<std::string> commands) {
    Plan_.clear();
    if (!PipeliningActive() || !Connected()) return;
    for (size_t i = 0; i < commands.size() && IsDeletion(commands[i]); ++i)
        Plan_.push_back(std::move(commands[i]));
    Window_ = kDeletionWindow;
}

std::vector<std::string> TPop3Client::PendingPlan() const {
    std::vector<std::string> commands(InFlight_.begin(), InFlight_.end());
    commands.insert(commands.end(), Plan_.begin(), Plan_.end());
    return commands;
}

TPop3Reply TPop3Client::Execute(const std::string& command) {
    if (command.find_first_of("\r\n") != std::string::npos)
        throw ENetworkError("a command to the server cannot contain a line break");
    if (!Connected()) throw EConnectionLost("Not connected");
    // The answer to STAT that came with the login, while no other command went between.
    std::optional<TPop3Reply> loginStat = std::move(LoginStat_);
    LoginStat_.reset();
    if (loginStat && command == "STAT" && InFlight_.empty() && Plan_.empty()) return *loginStat;
    ++Exchanging_;
    struct TEndExchange {
        int& Count;
        ~TEndExchange() { --Count; }
    } endExchange{Exchanging_};
    try {
        bool sentAhead = !InFlight_.empty() && InFlight_.front() == command;
        if (sentAhead) {
            InFlight_.pop_front();
        } else {
            DrainInFlight();
            if (!Plan_.empty() && Plan_.front() == command)
                Plan_.pop_front();
            else
                Plan_.clear();
        }
        // Keep the window full: the planned commands go out before this answer is read. A
        // command sent ahead leaves the window to be topped up once it is half empty, so
        // that the commands go out in few writes.
        std::string batch = sentAhead ? std::string() : command + "\r\n";
        const bool topUp = !sentAhead || InFlight_.size() < Window_ / 2;
        while (topUp && InFlight_.size() < Window_ && !Plan_.empty()) {
            batch += Plan_.front();
            batch += "\r\n";
            InFlight_.push_back(std::move(Plan_.front()));
            Plan_.pop_front();
        }
        // Queued, not waited for: what the socket does not take at once goes out while the
        // answer is read.
        if (!batch.empty()) Transport_->WriteAhead(batch);
        TPop3Reply reply = ReadReply(command, true);
        if (reply.Positive && Verb(command) == "DELE") Deleted_ = true;
        return reply;
    } catch (const EUnexpectedAnswer& error) {
        Abandon(!error.InStep || !InFlight_.empty());
        throw;
    } catch (...) {
        // The answers on the wire are out of step with the commands: start over.
        Abandon(true);
        throw;
    }
}

TPop3Reply TPop3Client::ExecutePositive(const std::string& command) {
    TPop3Reply reply = Execute(command);
    if (!reply.Positive)
        throw EServerRefused("the server refused " + Verb(command) +
                                 (reply.Text.empty() ? std::string() : ": " + reply.Text),
                             reply.Text);
    return reply;
}

void TPop3Client::DrainInFlight() {
    while (!InFlight_.empty()) {
        std::string command = std::move(InFlight_.front());
        InFlight_.pop_front();
        // A DELE sent ahead counts even when its answer was not asked for.
        if (ReadReply(command, false).Positive && IsDeletion(command)) Deleted_ = true;
    }
}

namespace {

size_t LeadingNumber(std::string_view text) {
    size_t number = 0;
    const std::string_view first = text.substr(0, text.find(' '));
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number);
    return error == std::errc() && end == first.data() + first.size() ? number : 0;
}

} // namespace

void TPop3Client::NoteSize(const std::string& command, const std::string& text) {
    // RFC 1939 section 5: "+OK 120 octets" may answer RETR, and "+OK 1 120" answers LIST 1,
    // which the check and the preview ask before RETR 1.
    if (!command.starts_with("RETR ") && !command.starts_with("LIST ")) return;
    const std::vector<std::string_view> words = Words(command);
    if (words.size() != 2) return;
    if (words[0] == "RETR") {
        AnnouncedSize_ = LeadingNumber(text);
    } else if (words[0] == "LIST") {
        ListedMessage_ = std::string(words[1]);
        const size_t blank = text.find(' ');
        ListedSize_ = blank == std::string::npos ? 0 : LeadingNumber(text.substr(blank + 1));
    }
}

size_t TPop3Client::ExpectedSize(const std::string& command) const {
    if (!command.starts_with("RETR ")) return 0;
    const std::vector<std::string_view> words = Words(command);
    if (words.size() != 2 || words[0] != "RETR") return 0;
    if (AnnouncedSize_ > 0) return AnnouncedSize_;
    return words[1] == ListedMessage_ ? ListedSize_ : 0;
}

TPop3Reply TPop3Client::ReadReply(const std::string& command, bool reportProgress) {
    TReadingAnswer reading(*Transport_, Reading_, TimeOutMs_);
    std::string line = Transport_->ReadLine(kMaxLineLength);
    std::string_view status = std::string_view(line).substr(0, line.find(' '));
    TPop3Reply reply;
    if (status == "+OK")
        reply.Positive = true;
    else if (status != "-ERR")
        throw EUnexpectedAnswer(line, !IsMultiLine(command));
    size_t textStart = line.find_first_not_of(' ', status.size());
    if (textStart != std::string::npos) reply.Text = line.substr(textStart);
    if (reply.Positive) NoteSize(command, reply.Text);
    if (!reply.Positive || !IsMultiLine(command)) return reply;

    size_t bytes = 0;
    size_t reported = 0;
    auto report = [&] {
        reported = bytes;
        TProgressCallback progress = Progress_; // the callback may replace itself
        if (progress) progress(static_cast<int64_t>(bytes));
    };
    auto tooLarge = [&] {
        return EProtocolViolation("the answer of the server to " + Verb(command) +
                                  " is larger than " + std::to_string(MaxAnswerBytes_) + " bytes");
    };
    std::string& body = reply.Body;
    // Room for the whole message at once spares the regrowing (and its copies) of a large one.
    if (size_t octets = ExpectedSize(command); octets > 0)
        body.reserve(std::min(octets + octets / 32 + 256, MaxAnswerBytes_));
    for (;;) {
        // A line may be as long as the rest of the answer's bound (RFC 5322 section 2.1.1
        // asks for 998 octets, but servers deliver longer lines, and one such message must
        // not stop the mailbox); one octet more for stuffing, two at least for ".". Each line
        // is read straight into the answer.
        size_t room = MaxAnswerBytes_ > bytes + 2 ? MaxAnswerBytes_ - bytes - 2 : 0;
        const size_t start = body.size();
        try {
            Transport_->AppendLine(body, std::max<size_t>(room, 1) + 1);
        } catch (const ELineTooLong&) {
            throw tooLarge();
        }
        const std::string_view got = std::string_view(body).substr(start);
        if (got == ".") {
            body.resize(start);
            break;
        }
        // RFC 1939 section 3: a line that begins with the termination octet is stuffed.
        if (got.starts_with("..")) body.erase(start, 1);
        bytes += body.size() - start + 2;
        if (bytes > MaxAnswerBytes_) throw tooLarge();
        body += "\r\n";
        if (reportProgress && bytes - reported >= kProgressStep) report();
    }
    if (reportProgress) report();
    return reply;
}

} // namespace qm
