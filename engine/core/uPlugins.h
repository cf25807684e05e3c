// The objects that come from plug-in libraries: their library entry points, and the adapter
// that drives a protocol plug-in through the engine's protocol interface.
#pragma once

#include "core/uMailProtocol.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

// Entry points a plug-in library may export (C calling convention on Linux). Out texts are
// passed as the address of a text variable the library sets; the host hands every such text
// back through FreePChar. A text ends at its first NUL byte unless the library also exports
// the optional TextLength: given a text it handed out and that has not yet gone back through
// FreePChar, it returns the text's length in bytes, so that a message holding NUL bytes
// arrives whole (a negative result: up to the first NUL, as without the entry point).
extern "C" {
using TPluginInitProc = void (*)();
using TPluginFreePCharProc = void (*)(char** text);
using TPluginUnloadProc = void (*)();
using TPluginNotifyProc = void (*)(int32_t total, int32_t unviewed, int32_t newCount,
                                   uint8_t countUnviewedOnly);
using TPluginMessageCheckProc = void (*)(const char* from, const char* to, const char* subject,
                                         double date, uint8_t viewed, uint8_t isNew,
                                         uint8_t important, uint8_t spam);
using TPluginMessageBodyProc = void (*)(const char* header, const char* body);
using TPluginProgressProc = void (*)(void* context, int32_t bytes);
using TProtocolsProc = void (*)(char* shortString256);
using TConnectProc = void (*)(const char* server, int32_t port, const char* protocol,
                              const char* login, const char* password, int32_t timeOut);
using TDisconnectProc = void (*)();
using TConnectedProc = uint8_t (*)();
using TCheckMessagesProc = int32_t (*)();
using TRetrieveHeaderProc = uint8_t (*)(int32_t msgNum, char** text);
using TRetrieveRawProc = uint8_t (*)(int32_t msgNum, char** text);
using TRetrieveTopProc = uint8_t (*)(int32_t msgNum, int32_t lines, char** text);
using TRetrieveMsgSizeProc = int32_t (*)(int32_t msgNum);
using TUIDLProc = uint8_t (*)(char** text, int32_t msgNum);
using TDeleteProc = uint8_t (*)(int32_t msgNum);
using TSetOnWorkProc = void (*)(TPluginProgressProc callback, void* context);
using TLastErrorMsgProc = const char* (*)();
using TTextLengthProc = int64_t (*)(const char* text);
using TErrorKindProc = int32_t (*)();
}

// What a protocol plug-in may say about the failure LastErrorMsg reports, through its
// optional ErrorKind entry point (a TPluginErrorKind value as a 32-bit integer). The values
// are part of the plug-in interface and never change. Without the entry point, or for
// Unknown or a value not listed, the host judges by the step that failed (TPluginStep).
enum class TPluginErrorKind : int32_t {
    Unknown = 0,
    LoginRefused = 1,      // the server refused the login
    TlsRefused = 2,        // the certificate was not trusted, or TLS could not start
    Timeout = 3,           // the server did not answer in time
    ConnectionLost = 4,    // the connection could not be opened, or it broke
    ServerRefused = 5,     // the server refused a command
    ProtocolViolation = 6, // the server's answer was not one the protocol allows
};

// The step of a conversation in which a plug-in failed: Login is Connect, which opens the
// connection and logs in; Command is any later operation.
enum class TPluginStep { Login, Command };

// Base of everything that may come from a plug-in library.
class TPlugin {
public:
    virtual ~TPlugin() = default;

    uint8_t PluginType = 2; // 0 notification/filter, 1 protocol, other: neither
    std::string Name;
    std::string DLLName;
    void* Library = nullptr;
    bool Enabled = false;
    TPluginInitProc Init = nullptr;
    TPluginFreePCharProc FreePCharProc = nullptr;
    TPluginUnloadProc Unload = nullptr;
    TTextLengthProc TextLengthProc = nullptr;

    // Gives a text the library handed out back to it (or frees it when the library has no
    // FreePChar); the variable is empty afterwards.
    void FreePChar(char*& text);
    // The text the library handed out, whole: as long as TextLengthProc says, else up to the
    // first NUL.
    std::string TextOf(const char* text);
};

// Filter and notification plug-ins.
class TPluginNotify : public TPlugin {
public:
    TPluginNotify() { PluginType = 0; }
    TPluginNotifyProc Notify = nullptr;
    TPluginMessageCheckProc MessageCheck = nullptr;
    TPluginMessageBodyProc MessageBody = nullptr;
};

// A protocol plug-in seen through the protocol interface. Each operation calls the library
// entry point when there is one and otherwise answers with its default; a text the library
// hands out is copied into the answer and given back through FreePChar at once. A false
// answer, and the text of LastErrorMsg after it, become a refusal or a typed error.
class TPluginProtocol : public TPlugin, public TMailProtocol {
public:
    TPluginProtocol() { PluginType = 1; }

    std::string Protocols() override;
    // Throws EPluginError without a Connect entry point, and the error the library reports
    // through LastErrorMsg after it (ThrowIfPluginFailed at the login).
    void Connect(const std::string& server, int32_t port, const std::string& protocol,
                 const std::string& login, const std::string& password, int32_t timeOutMs) override;
    void Disconnect() override;
    bool Connected() override;
    // Throws the error the library reports through LastErrorMsg after it.
    int32_t CheckMessages() override;
    TRetrieved RetrieveHeader(int32_t msgNum) override;
    TRetrieved RetrieveRaw(int32_t msgNum) override;
    TRetrieved RetrieveTop(int32_t msgNum, int32_t lines) override;
    int32_t RetrieveMsgSize(int32_t msgNum) override;
    TRetrieved UIDL(int32_t msgNum) override;
    // A false answer, or no Delete entry point, throws: the message stays on the server.
    void Delete(int32_t msgNum) override;
    void SetOnWork(TProgressCallback callback) override;
    // The last error of the library; empty: none.
    std::string LastErrorMsg();
    // The kind of the last error, as the library names it; Unknown when it does not.
    TPluginErrorKind ErrorKind();

    TProtocolsProc ProtocolsProc = nullptr;
    TConnectProc ConnectProc = nullptr;
    TDisconnectProc DisconnectProc = nullptr;
    TConnectedProc ConnectedProc = nullptr;
    TCheckMessagesProc CheckMessagesProc = nullptr;
    TRetrieveHeaderProc RetrieveHeaderProc = nullptr;
    TRetrieveRawProc RetrieveRawProc = nullptr;
    TRetrieveTopProc RetrieveTopProc = nullptr;
    TRetrieveMsgSizeProc RetrieveMsgSizeProc = nullptr;
    TUIDLProc UIDLProc = nullptr;
    TDeleteProc DeleteProc = nullptr;
    TSetOnWorkProc SetOnWorkProc = nullptr;
    TLastErrorMsgProc LastErrorMsgProc = nullptr;
    TErrorKindProc ErrorKindProc = nullptr;

private:
    // The answer of an entry point that hands out a text: the text copied out and given
    // back, or the refusal; a failure the library names as one of the network kinds throws.
    TRetrieved Answer(bool given, char*& text);

    TProgressCallback OnWork_;
};

// Throws the error the plug-in reports through LastErrorMsg, if any, as a network error of
// the kind it names through ErrorKind, else of the kind the failed step suggests: a refused
// login at Login, the server's refusal at Command. The message is "Plug-in Error: " and the
// plug-in's text, which also stands for the server's reply where the kind has one.
void ThrowIfPluginFailed(TPluginProtocol& plugin, TPluginStep step);

} // namespace qm
