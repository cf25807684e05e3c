// The POP3 session: command and answer framing, CAPA and STLS, and the sliding window of
// commands sent ahead while the server allows pipelining.
#include "core/uPop3Client.h"

#include "core/uErrors.h"

#include <algorithm>
#include <cctype>

namespace qm {

namespace {

// Progress is reported once at least this many more bytes have arrived.
constexpr size_t kProgressStep = 8 * 1024;

// An answer whose first word is neither +OK nor -ERR. InStep: no further lines can belong
// to it, so the conversation may go on.
class EUnexpectedAnswer : public ENetworkError {
public:
    // The message quotes at most 200 characters of the line; the full line is handed on as the
    // second argument.
    EUnexpectedAnswer(const std::string& line, bool inStep)
        : ENetworkError("unexpected answer from the server: " + line.substr(0, 200), line),
          InStep(inStep) {}
    bool InStep;
};

// Splits at single blanks and skips empty words, so "A  B" gives "A" and "B".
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
    // Ten digits at most, so a message number fits the counters used by the caller.
    return !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The read-only commands that may be sent ahead: their answers do not depend on order.
bool IsPlannable(const std::string& command) {
    // Extra or edge blanks are rejected because Execute matches sent-ahead commands by their exact
    // text. The verb check here is case-sensitive.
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

} // namespace

TPop3Client::TPop3Client(std::unique_ptr<TTransport> transport)
    : Transport_(std::move(transport)) {}

// Disabling drops only the plan; commands already in flight are still answered and read.
void TPop3Client::SetPipelining(bool enabled) {
    PipeliningEnabled_ = enabled;
    if (!enabled) Plan_.clear();
}

// Matches the first word of each CAPA line without regard to case, so "SASL PLAIN" counts as SASL.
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
    // A security value outside 0-3 becomes 2. 3 starts TLS before the greeting. 1 upgrades with
    // STLS when offered, and 2 fails without it.
    Security_ = security >= 0 && security <= 3 ? security : 2;
    Greeting_.clear();
    Capabilities_.clear();
    CapaAnswered_ = false;
    try {
        Transport_->SetReadTimeout(timeOutMs);
        Transport_->Connect(host, port, timeOutMs);
        if (Security_ == 3) Transport_->StartTls(host, certPin);
        // The empty command makes the greeting a single-line answer.
        TPop3Reply greeting = ReadReply({}, false);
        if (!greeting.Positive)
            throw ENetworkError("the server refused the connection: " + greeting.Text,
                                greeting.Text);
        Greeting_ = greeting.Text;
        ReadCapabilities();
        if (Security_ == 1 || Security_ == 2) {
            // After STLS the list stays empty, so no capability, pipelining included, is seen
            // until Login reads CAPA again. It does so only if CAPA was answered before.
            if (HasCapability("STLS")) {
                ExecutePositive("STLS");
                Transport_->StartTls(host, certPin);
                // RFC 2595 section 4: nothing learnt before TLS is to be trusted after it.
                Capabilities_.clear();
            } else if (Security_ == 2) {
                throw ENetworkError("server does not offer STARTTLS");
            }
        }
    } catch (...) {
        // Any failure leaves the client closed before the error propagates.
        Close();
        throw;
    }
}

void TPop3Client::Login(const std::string& user, const std::string& password) {
    // Levels 2 and 3 refuse to send USER and PASS without TLS, and close the connection.
    if (Security_ >= 2 && !IsTls()) {
        Close();
        throw ENetworkError("the password is not sent over an unencrypted connection");
    }
    ExecutePositive("USER " + user);
    ExecutePositive("PASS " + password);
    // RFC 2449 section 4: the capabilities may differ once logged in.
    if (CapaAnswered_) ReadCapabilities();
}

// A negative answer leaves an empty list and CapaAnswered_ false.
void TPop3Client::ReadCapabilities() {
    TPop3Reply reply = Execute("CAPA");
    CapaAnswered_ = reply.Positive;
    Capabilities_ = reply.Positive ? std::move(reply.Lines) : std::vector<std::string>();
}

void TPop3Client::Disconnect() {
    // Answers still pending are not read. QUIT is sent without waiting for its reply, and a failed
    // write is ignored.
    Abandon(false);
    if (Transport_->IsOpen()) {
        try {
            Transport_->Write("QUIT\r\n");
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
    if (close) Transport_->Close();
}

// Replaces any earlier plan. Nothing is planned unless pipelining is active and the client is
// connected.
void TPop3Client::PlanAhead(std::vector<std::string> commands) {
    Plan_.clear();
    if (!PipeliningActive() || !Connected()) return;
    size_t start = 0;
    // Commands already sent ahead keep their place when the new plan begins with them.
    if (!InFlight_.empty() && commands.size() >= InFlight_.size() &&
        std::equal(InFlight_.begin(), InFlight_.end(), commands.begin()))
        start = InFlight_.size();
    // Planning stops at the first command that may not go ahead, so the plan is the plannable
    // prefix of the list.
    for (size_t i = start; i < commands.size() && IsPlannable(commands[i]); ++i)
        Plan_.push_back(std::move(commands[i]));
}

TPop3Reply TPop3Client::Execute(const std::string& command) {
    if (command.find_first_of("\r\n") != std::string::npos)
        throw ENetworkError("a command to the server cannot contain a line break");
    if (!Connected()) throw ENetworkError("Not connected");
    try {
        // The oldest command in flight was already written, so only its answer is read.
        bool sentAhead = !InFlight_.empty() && InFlight_.front() == command;
        if (sentAhead) {
            InFlight_.pop_front();
        } else {
            // Otherwise the answers to commands sent ahead are read and dropped, so that the next
            // answer belongs to this command. The plan survives only if this command is its front.
            DrainInFlight();
            if (!Plan_.empty() && Plan_.front() == command)
                Plan_.pop_front();
            else
                Plan_.clear();
        }
        // Keep the window full: the planned commands go out before this answer is read.
        std::string batch = sentAhead ? std::string() : command + "\r\n";
        // Tops up the commands in flight to kPipelineWindow, all in one write together with this
        // command.
        while (InFlight_.size() < kPipelineWindow && !Plan_.empty()) {
            batch += Plan_.front() + "\r\n";
            InFlight_.push_back(std::move(Plan_.front()));
            Plan_.pop_front();
        }
        if (!batch.empty()) Transport_->Write(batch);
        return ReadReply(command, true);
    } catch (const EUnexpectedAnswer& error) {
        // A bad first line of a single-line answer keeps the connection only when nothing else is
        // in flight, since the stream is still in step. Otherwise it is closed.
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
        throw ENetworkError("the server refused " + Verb(command) +
                                (reply.Text.empty() ? std::string() : ": " + reply.Text),
                            reply.Text);
    return reply;
}

void TPop3Client::DrainInFlight() {
    while (!InFlight_.empty()) {
        std::string command = std::move(InFlight_.front());
        InFlight_.pop_front();
        // Negative answers do not throw here; they are simply discarded, and no progress is
        // reported.
        ReadReply(command, false);
    }
}

std::string TPop3Client::ReadLine() {
    return Transport_->ReadLine(kMaxLineLength);
}

TPop3Reply TPop3Client::ReadReply(const std::string& command, bool reportProgress) {
    std::string line = ReadLine();
    // The status is the text up to the first blank; only +OK and -ERR are accepted.
    std::string_view status = std::string_view(line).substr(0, line.find(' '));
    TPop3Reply reply;
    if (status == "+OK")
        reply.Positive = true;
    else if (status != "-ERR")
        throw EUnexpectedAnswer(line, !IsMultiLine(command));
    // Leading blanks after the status are skipped; a bare status gives empty Text.
    size_t textStart = line.find_first_not_of(' ', status.size());
    if (textStart != std::string::npos) reply.Text = line.substr(textStart);
    // Negative answers and single-line commands carry no further lines.
    if (!reply.Positive || !IsMultiLine(command)) return reply;

    size_t bytes = 0;
    size_t reported = 0;
    auto report = [&] {
        reported = bytes;
        // The callback is copied so that it may replace Progress_ while it runs.
        TProgressCallback progress = Progress_; // the callback may replace itself
        if (progress) progress(static_cast<int64_t>(bytes));
    };
    for (;;) {
        std::string next = ReadLine();
        if (next == ".") break;
        // RFC 1939 section 3: a line that begins with the termination octet is stuffed.
        if (next.starts_with("..")) next.erase(0, 1);
        // Each line counts with its CRLF after unstuffing. The whole answer may not exceed
        // MaxAnswerBytes_.
        bytes += next.size() + 2;
        if (bytes > MaxAnswerBytes_)
            throw ENetworkError("the answer of the server to " + Verb(command) +
                                " is larger than " + std::to_string(MaxAnswerBytes_) + " bytes");
        reply.Lines.push_back(std::move(next));
        // Reports the running total about every 8 KiB and once more at the end, so the final call
        // always gives the full size.
        if (reportProgress && bytes - reported >= kProgressStep) report();
    }
    if (reportProgress) report();
    return reply;
}

} // namespace qm
