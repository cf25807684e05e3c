// The protocol plug-in adapter: each operation of the protocol interface through the
// library's entry point, its texts copied out and given back, its failures typed.
#include "core/uPlugins.h"

#include "core/uErrors.h"

#include <cstdlib>
#include <cstring>

namespace qm {

// Gives the text back to the library's own release entry point when there is one, else to
// std::free, then nulls the pointer so that a second call does nothing.
void TPlugin::FreePChar(char*& text) {
    if (!text) return;
    if (FreePCharProc)
        FreePCharProc(&text);
    else
        std::free(text);
    text = nullptr;
}

// Uses the library's reported length when it gives one, so a text with embedded NUL bytes is kept
// whole; a negative length, or no length entry point, falls back to copying up to the first NUL.
std::string TPlugin::TextOf(const char* text) {
    if (!text) return {};
    if (TextLengthProc) {
        const int64_t length = TextLengthProc(text);
        if (length >= 0) return std::string(text, static_cast<size_t>(length));
    }
    return std::string(text);
}

// Deletes one number at a time, in order, asking stopped before each; e.g. three numbers with
// stopped turning true after the second gives 2. A throwing Delete propagates, and the count of
// earlier deletions goes with it.
size_t TMailProtocol::DeleteMany(const std::vector<int32_t>& msgNums,
                                 const std::function<bool()>& stopped) {
    size_t count = 0;
    for (int32_t msgNum : msgNums) {
        if (stopped && stopped()) break;
        Delete(msgNum);
        ++count;
    }
    return count;
}

std::string TPluginProtocol::Protocols() {
    if (!ProtocolsProc) return {};
    char buffer[256] = {};
    ProtocolsProc(buffer);
    // The library fills the buffer with a length-prefixed string: the first byte is the length, so
    // at most 255 characters follow, and they fit in the 256-byte buffer.
    auto length = static_cast<unsigned char>(buffer[0]);
    return std::string(buffer + 1, length);
}

void TPluginProtocol::Connect(const std::string& server, int32_t port, const std::string& protocol,
                              const std::string& login, const std::string& password,
                              int32_t timeOutMs) {
    // Without a connect entry point no session can start, so this throws rather than doing
    // nothing.
    if (!ConnectProc) throw EPluginError("Plug-in Error: No Protocol to use in Connect");
    ConnectProc(server.c_str(), port, protocol.c_str(), login.c_str(), password.c_str(), timeOutMs);
    // At the Login step an error of unknown kind is raised as a refused login.
    ThrowIfPluginFailed(*this, TPluginStep::Login);
}

void TPluginProtocol::Disconnect() {
    if (DisconnectProc) DisconnectProc();
}

bool TPluginProtocol::Connected() {
    return ConnectedProc ? ConnectedProc() != 0 : false;
}

int32_t TPluginProtocol::CheckMessages() {
    // -1 means the library has no way to count.
    if (!CheckMessagesProc) return -1;
    const int32_t count = CheckMessagesProc();
    // The count is read first; if the library reported an error, this throws and the count is
    // dropped.
    ThrowIfPluginFailed(*this, TPluginStep::Command);
    return count;
}

// The library's text is freed on every path, including when copying it throws.
TRetrieved TPluginProtocol::Answer(bool given, char*& text) {
    TRetrieved answer;
    answer.Given = given;
    try {
        if (given) answer.Text = TextOf(text);
    } catch (...) {
        FreePChar(text);
        throw;
    }
    FreePChar(text);
    if (given) return answer;
    // A refusal the library explains: a failure of the conversation throws as its kind, a
    // refusal of this one request keeps the library's text as the reason.
    const std::string error = LastErrorMsg();
    const TPluginErrorKind kind = ErrorKind();
    if (!error.empty() && kind != TPluginErrorKind::Unknown &&
        kind != TPluginErrorKind::ServerRefused)
        ThrowIfPluginFailed(*this, TPluginStep::Command);
    // The refusal text is the library's last error, which may be empty when it gave no reason.
    answer.Refusal = error;
    return answer;
}

TRetrieved TPluginProtocol::RetrieveHeader(int32_t msgNum) {
    char* text = nullptr;
    // A missing entry point counts as not given, so Answer then consults the library's last error.
    const bool given = RetrieveHeaderProc && RetrieveHeaderProc(msgNum, &text) != 0;
    return Answer(given, text);
}

TRetrieved TPluginProtocol::RetrieveRaw(int32_t msgNum) {
    char* text = nullptr;
    const bool given = RetrieveRawProc && RetrieveRawProc(msgNum, &text) != 0;
    return Answer(given, text);
}

TRetrieved TPluginProtocol::RetrieveTop(int32_t msgNum, int32_t lines) {
    char* text = nullptr;
    const bool given = RetrieveTopProc && RetrieveTopProc(msgNum, lines, &text) != 0;
    return Answer(given, text);
}

int32_t TPluginProtocol::RetrieveMsgSize(int32_t msgNum) {
    return RetrieveMsgSizeProc ? RetrieveMsgSizeProc(msgNum) : -1;
}

TRetrieved TPluginProtocol::UIDL(int32_t msgNum) {
    char* text = nullptr;
    const bool given = UIDLProc && UIDLProc(&text, msgNum) != 0;
    return Answer(given, text);
}

void TPluginProtocol::Delete(int32_t msgNum) {
    // On failure, an error the library reported throws as its own kind; a failure it left
    // unexplained still throws, as a refusal naming the message number.
    if (DeleteProc && DeleteProc(msgNum) != 0) return;
    ThrowIfPluginFailed(*this, TPluginStep::Command);
    throw EServerRefused("Plug-in Error: message " + std::to_string(msgNum) + " was not deleted");
}

namespace {
void ForwardProgress(void* context, int32_t bytes) {
    // The context is the address of OnWork_, so the library reaches whichever callback is stored
    // there when it reports progress.
    auto* callback = static_cast<TProgressCallback*>(context);
    if (callback && *callback) (*callback)(bytes);
}
} // namespace

void TPluginProtocol::SetOnWork(TProgressCallback callback) {
    OnWork_ = std::move(callback);
    // A null function tells the library that no progress is wanted.
    if (SetOnWorkProc) SetOnWorkProc(OnWork_ ? &ForwardProgress : nullptr, &OnWork_);
}

std::string TPluginProtocol::LastErrorMsg() {
    if (!LastErrorMsgProc) return {};
    const char* text = LastErrorMsgProc();
    return text ? std::string(text) : std::string();
}

TPluginErrorKind TPluginProtocol::ErrorKind() {
    if (!ErrorKindProc) return TPluginErrorKind::Unknown;
    const int32_t kind = ErrorKindProc();
    // Values below 0 or above ProtocolViolation become Unknown.
    if (kind < 0 || kind > static_cast<int32_t>(TPluginErrorKind::ProtocolViolation))
        return TPluginErrorKind::Unknown;
    return static_cast<TPluginErrorKind>(kind);
}

void ThrowIfPluginFailed(TPluginProtocol& plugin, TPluginStep step) {
    const std::string error = plugin.LastErrorMsg();
    // An empty message means no failure, whatever ErrorKind would say.
    if (error.empty()) return;
    const std::string text = "Plug-in Error: " + error;
    TPluginErrorKind kind = plugin.ErrorKind();
    // An unknown kind takes its meaning from the step: e.g. at Login it throws ELoginRefused, at
    // Command EServerRefused.
    if (kind == TPluginErrorKind::Unknown)
        kind = step == TPluginStep::Login ? TPluginErrorKind::LoginRefused
                                          : TPluginErrorKind::ServerRefused;
    switch (kind) {
    case TPluginErrorKind::LoginRefused:
        throw ELoginRefused(text, error);
    case TPluginErrorKind::TlsRefused:
        throw ETlsRefused(text);
    case TPluginErrorKind::Timeout:
        throw ETimeout(text);
    case TPluginErrorKind::ConnectionLost:
        throw EConnectionLost(text);
    case TPluginErrorKind::ProtocolViolation:
        throw EProtocolViolation(text, error);
    case TPluginErrorKind::ServerRefused:
    case TPluginErrorKind::Unknown:
        break;
    }
    // ServerRefused and Unknown both end here.
    throw EServerRefused(text, error);
}

} // namespace qm
