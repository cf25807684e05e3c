// Default behaviour of the protocol interface: call the library entry point when there is
// one, otherwise answer with the operation's default.
#include "core/uPlugins.h"

#include "core/uErrors.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qm {

char* AllocProtocolText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void TPlugin::FreePChar(char*& text) {
    if (!text) return;
    TextLengths_.erase(text);
    if (FreePCharProc)
        FreePCharProc(&text);
    else
        std::free(text);
    text = nullptr;
}

size_t TPlugin::TextLength(const char* text) {
    if (!text) return 0;
    auto found = TextLengths_.find(text);
    if (found != TextLengths_.end()) return found->second;
    if (TextLengthProc) {
        int64_t length = TextLengthProc(text);
        if (length >= 0) return static_cast<size_t>(length);
    }
    return std::strlen(text);
}

char* TPlugin::HandOutText(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return HandOutBuffer(copy, text.size());
}

char* TPlugin::HandOutBuffer(char* buffer, size_t length) {
    try {
        TextLengths_[buffer] = length;
    } catch (...) {
        std::free(buffer);
        throw;
    }
    return buffer;
}

std::string TPluginProtocol::Protocols() {
    if (!ProtocolsProc) return {};
    char buffer[256] = {};
    ProtocolsProc(buffer);
    auto length = static_cast<unsigned char>(buffer[0]);
    return std::string(buffer + 1, length);
}

void TPluginProtocol::Connect(const std::string& server, int32_t port, const std::string& protocol,
                              const std::string& login, const std::string& password,
                              int32_t timeOutMs) {
    if (!ConnectProc) throw EPluginError("Plug-in Error: No Protocol to use in Connect");
    ConnectProc(server.c_str(), port, protocol.c_str(), login.c_str(), password.c_str(), timeOutMs);
}

void TPluginProtocol::Disconnect() {
    if (DisconnectProc) DisconnectProc();
}

bool TPluginProtocol::Connected() {
    return ConnectedProc ? ConnectedProc() != 0 : false;
}

int32_t TPluginProtocol::CheckMessages() {
    return CheckMessagesProc ? CheckMessagesProc() : -1;
}

bool TPluginProtocol::RetrieveHeader(int32_t msgNum, char*& text) {
    return RetrieveHeaderProc ? RetrieveHeaderProc(msgNum, &text) != 0 : false;
}

bool TPluginProtocol::RetrieveRaw(int32_t msgNum, char*& text) {
    return RetrieveRawProc ? RetrieveRawProc(msgNum, &text) != 0 : false;
}

bool TPluginProtocol::RetrieveTop(int32_t msgNum, int32_t lines, char*& text) {
    return RetrieveTopProc ? RetrieveTopProc(msgNum, lines, &text) != 0 : false;
}

int32_t TPluginProtocol::RetrieveMsgSize(int32_t msgNum) {
    return RetrieveMsgSizeProc ? RetrieveMsgSizeProc(msgNum) : -1;
}

bool TPluginProtocol::UIDL(char*& text, int32_t msgNum) {
    return UIDLProc ? UIDLProc(&text, msgNum) != 0 : false;
}

bool TPluginProtocol::Delete(int32_t msgNum) {
    return DeleteProc ? DeleteProc(msgNum) != 0 : false;
}

size_t TPluginProtocol::DeleteMany(const std::vector<int32_t>& msgNums,
                                   const std::function<bool()>& stopped) {
    size_t count = 0;
    for (int32_t msgNum : msgNums) {
        if (stopped && stopped()) break;
        Delete(msgNum);
        ++count;
    }
    return count;
}

namespace {
void ForwardProgress(void* context, int32_t bytes) {
    auto* callback = static_cast<TProgressCallback*>(context);
    if (callback && *callback) (*callback)(bytes);
}
} // namespace

void TPluginProtocol::SetOnWork(TProgressCallback callback) {
    OnWork = std::move(callback);
    if (SetOnWorkProc) SetOnWorkProc(OnWork ? &ForwardProgress : nullptr, &OnWork);
}

std::string TPluginProtocol::LastErrorMsg() {
    if (!LastErrorMsgProc) return {};
    const char* text = LastErrorMsgProc();
    return text ? std::string(text) : std::string();
}

TPluginErrorKind TPluginProtocol::ErrorKind() {
    if (!ErrorKindProc) return TPluginErrorKind::Unknown;
    const int32_t kind = ErrorKindProc();
    if (kind < 0 || kind > static_cast<int32_t>(TPluginErrorKind::ProtocolViolation))
        return TPluginErrorKind::Unknown;
    return static_cast<TPluginErrorKind>(kind);
}

void ThrowIfPluginFailed(TPluginProtocol& plugin, TPluginStep step) {
    const std::string error = plugin.LastErrorMsg();
    if (error.empty()) return;
    const std::string text = "Plug-in Error: " + error;
    TPluginErrorKind kind = plugin.ErrorKind();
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
    throw EServerRefused(text, error);
}

} // namespace qm
