// The built-in POP3 protocol object: each operation of the protocol interface as POP3
// commands; texts handed back end every line with CR LF.
#include "core/uPluginPOP3.h"

#include "core/uErrors.h"
#include "core/uPop3Client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace qm {

namespace {

// A whole decimal integer (blanks before it allowed); false for anything else.
bool ReadInt(std::string_view text, int32_t& value) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

TPluginPOP3::TPluginPOP3(TPumpEvents pump, TTransportFactory transportFactory) {
    std::unique_ptr<TTransport> transport =
        transportFactory ? transportFactory() : MakeSocketTransport(std::move(pump));
    Client_ = std::make_unique<TPop3Client>(std::move(transport));
    Client_->SetProgress([this](int64_t bytes) {
        TProgressCallback callback = OnWork_; // the callback may replace itself
        if (callback) callback(bytes);
    });
}

TPluginPOP3::~TPluginPOP3() = default;

std::string TPluginPOP3::Protocols() {
    return "POP3:110";
}

void TPluginPOP3::Connect(const std::string& server, int32_t port, const std::string& protocol,
                          const std::string& login, const std::string& password,
                          int32_t timeOutMs) {
    (void)protocol;
    TopRefused_ = false;
    try {
        Client_->Connect(server, port, Security_, CertPin_, timeOutMs);
        Client_->Login(login, password);
    } catch (...) {
        Client_->Close();
        throw;
    }
}

void TPluginPOP3::Disconnect() {
    Client_->Disconnect();
}

bool TPluginPOP3::Connected() {
    return Client_->Connected();
}

int32_t TPluginPOP3::CheckMessages() {
    TPop3Reply reply = Client_->ExecutePositive("STAT");
    // RFC 1939 section 5: "+OK nn mm", the count and the size in octets.
    MailboxOctets_ = -1;
    std::string count = reply.Text.substr(0, reply.Text.find(' '));
    if (size_t blank = reply.Text.find(' '); blank != std::string::npos) {
        std::string octets = reply.Text.substr(blank + 1);
        octets = octets.substr(0, octets.find(' '));
        int64_t value = 0;
        auto [end, error] = std::from_chars(octets.data(), octets.data() + octets.size(), value);
        if (error == std::errc() && end == octets.data() + octets.size() && value >= 0)
            MailboxOctets_ = value;
    }
    if (count.empty()) return 0;
    int32_t value = 0;
    if (!ReadInt(count, value) || value < 0)
        throw EProtocolViolation("unexpected answer from the server to STAT: " + reply.Text,
                                 reply.Text);
    return value;
}

TPop3Reply TPluginPOP3::TopOrRetr(int32_t msgNum, int32_t lines, bool& whole) {
    whole = false;
    std::string number = std::to_string(msgNum);
    if (!TopRefused_) {
        TPop3Reply reply = Client_->Execute("TOP " + number + " " + std::to_string(lines));
        if (reply.Positive || !Client_->Connected()) return reply;
        // RFC 1939 section 7: TOP is optional. When RETR works where TOP did not, the server
        // lacks TOP: RETR stands in for it for the rest of the session.
        // The commands planned after this TOP are asked again, with RETR for TOP.
        std::vector<std::string> rest = Client_->PendingPlan();
        TPop3Reply retr = Client_->Execute("RETR " + number);
        // Both refused: the answer to RETR names the message's own trouble ("message
        // locked") where the one to TOP may only say that TOP is unknown.
        if (!retr.Positive) return retr.Text.empty() ? std::move(reply) : std::move(retr);
        TopRefused_ = true;
        whole = true;
        PlanAhead(std::move(rest));
        return retr;
    }
    whole = true;
    return Client_->Execute("RETR " + number);
}

// The header of a whole message and the first lines of its body.
void TPluginPOP3::CutToTop(std::string& text, int32_t lines) {
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return;
    end += 4;
    for (int32_t i = 0; i < lines && end < text.size(); ++i) {
        size_t next = text.find("\r\n", end);
        end = next == std::string::npos ? text.size() : next + 2;
    }
    text.resize(end);
}

namespace {

TRetrieved Retrieved(TPop3Reply& reply) {
    TRetrieved answer;
    answer.Given = reply.Positive;
    if (reply.Positive)
        answer.Text = std::move(reply.Body);
    else
        answer.Refusal = std::move(reply.Text);
    return answer;
}

} // namespace

TRetrieved TPluginPOP3::RetrieveHeader(int32_t msgNum) {
    bool whole = false;
    TPop3Reply reply = TopOrRetr(msgNum, 0, whole);
    if (!reply.Positive)
        throw EServerRefused("the server refused TOP" +
                                 (reply.Text.empty() ? std::string() : ": " + reply.Text),
                             reply.Text);
    if (whole) CutToTop(reply.Body, 0);
    // The header lines alone: the blank line that ends the header is dropped, in place.
    std::string& text = reply.Body;
    size_t kept = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        size_t next = end == std::string::npos ? text.size() : end + 2;
        if (end != at) {
            if (kept != at) std::memmove(text.data() + kept, text.data() + at, next - at);
            kept += next - at;
        }
        at = next;
    }
    text.resize(kept);
    return Retrieved(reply);
}

TRetrieved TPluginPOP3::RetrieveRaw(int32_t msgNum) {
    TPop3Reply reply = Client_->Execute("RETR " + std::to_string(msgNum));
    return Retrieved(reply);
}

TRetrieved TPluginPOP3::RetrieveTop(int32_t msgNum, int32_t lines) {
    bool whole = false;
    TPop3Reply reply = TopOrRetr(msgNum, lines, whole);
    if (reply.Positive && whole) CutToTop(reply.Body, lines);
    return Retrieved(reply);
}

int32_t TPluginPOP3::RetrieveMsgSize(int32_t msgNum) {
    TPop3Reply reply = Client_->ExecutePositive("LIST " + std::to_string(msgNum));
    size_t blank = reply.Text.find(' ');
    int32_t size = 0;
    if (blank == std::string::npos ||
        !ReadInt(std::string_view(reply.Text).substr(blank + 1), size))
        return -1;
    return size;
}

TRetrieved TPluginPOP3::UIDL(int32_t msgNum) {
    if (msgNum == -1) {
        TPop3Reply reply = Client_->Execute("UIDL");
        return Retrieved(reply);
    }
    TPop3Reply reply = Client_->Execute("UIDL " + std::to_string(msgNum));
    if (reply.Positive) reply.Body = reply.Text + "\r\n";
    return Retrieved(reply);
}

void TPluginPOP3::Delete(int32_t msgNum) {
    Client_->ExecutePositive("DELE " + std::to_string(msgNum));
}

bool TPluginPOP3::PipelinesDeletions() {
    return Client_->PipeliningActive() && Client_->Connected();
}

size_t TPluginPOP3::DeleteMany(const std::vector<int32_t>& msgNums,
                               const std::function<bool()>& stopped) {
    if (!PipelinesDeletions()) return TMailProtocol::DeleteMany(msgNums, stopped);
    std::vector<std::string> commands;
    commands.reserve(msgNums.size());
    for (int32_t msgNum : msgNums)
        commands.push_back("DELE " + std::to_string(msgNum));
    Client_->PlanDeletions(commands);
    size_t count = 0;
    size_t next = 0;
    std::optional<TPop3Reply> refused;
    while (next < commands.size()) {
        // Once stopped or refused, nothing more goes out; what was sent ahead is still
        // answered, and read here so that the count and the confirmation at QUIT hold it.
        if (!refused && stopped && stopped()) Client_->CutPlan();
        if ((refused || (stopped && stopped())) && Client_->SentAhead() == 0) break;
        TPop3Reply reply = Client_->Execute(commands[next++]);
        if (reply.Positive) {
            ++count;
        } else if (!refused) {
            Client_->CutPlan();
            refused = std::move(reply);
        }
    }
    if (refused)
        throw EServerRefused("the server refused DELE" +
                                 (refused->Text.empty() ? std::string() : ": " + refused->Text),
                             refused->Text);
    return count;
}

void TPluginPOP3::SetOnWork(TProgressCallback callback) {
    OnWork_ = std::move(callback);
}

void TPluginPOP3::PlanAhead(std::vector<std::string> commands) {
    if (TopRefused_) {
        for (std::string& command : commands) {
            if (!command.starts_with("TOP ")) continue;
            size_t blank = command.find(' ', 4);
            command = "RETR " + command.substr(4, blank == std::string::npos ? blank : blank - 4);
        }
    }
    Client_->PlanAhead(std::move(commands));
}

void TPluginPOP3::SetSecurity(int security, std::string certPin) {
    Security_ = security;
    CertPin_ = std::move(certPin);
}

void TPluginPOP3::SetPipelining(bool enabled) {
    Client_->SetPipelining(enabled);
}

void TPluginPOP3::SetMaxAnswerBytes(size_t bytes) {
    Client_->SetMaxAnswerBytes(bytes);
}

const std::string& TPluginPOP3::Greeting() const {
    return Client_->Greeting();
}

bool TPluginPOP3::ServerOffersPipelining() const {
    return Client_->HasCapability("PIPELINING");
}

bool TPluginPOP3::ServerOffersUIDL() const {
    return Client_->HasCapability("UIDL");
}

std::vector<std::string> TPluginPOP3::Capabilities() const {
    return Client_->Capabilities();
}

bool TPluginPOP3::IsTls() const {
    return Client_->IsTls();
}

std::string TPluginPOP3::PeerFingerprint() const {
    return Client_->PeerFingerprint();
}

} // namespace qm
