// The protocol interface every server conversation goes through, and the plug-in objects
// that fill it from library entry points. The built-in POP3 overrides the operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::string DLLName; // empty for the built-in protocol
    void* Library = nullptr;
    bool Enabled = false;
    TPluginInitProc Init = nullptr;
    TPluginFreePCharProc FreePCharProc = nullptr;
    TPluginUnloadProc Unload = nullptr;
    TTextLengthProc TextLengthProc = nullptr;

    // Releases a text an operation handed back; the variable is empty afterwards.
    void FreePChar(char*& text);
    // The length of a text an operation handed back: as handed out by HandOutText, else as
    // TextLengthProc says, else up to the first NUL.
    size_t TextLength(const char* text);

protected:
    // A text to hand back from an operation, in memory FreePChar releases; its length is
    // remembered until then, so that NUL bytes in it survive.
    char* HandOutText(std::string_view text);
    // The same for a malloc'd buffer of length bytes plus a closing NUL, taken over as it is.
    char* HandOutBuffer(char* buffer, size_t length);

private:
    std::unordered_map<const char*, size_t> TextLengths_; // texts handed out, not yet freed
};

// Filter and notification plug-ins.
class TPluginNotify : public TPlugin {
public:
    TPluginNotify() { PluginType = 0; }
    TPluginNotifyProc Notify = nullptr;
    TPluginMessageCheckProc MessageCheck = nullptr;
    TPluginMessageBodyProc MessageBody = nullptr;
};

// Called with the number of bytes transferred so far in the current operation.
using TProgressCallback = std::function<void(int64_t bytes)>;

// The protocol interface. Each operation calls the library entry point when there is one
// and otherwise answers with its default; the built-in POP3 overrides them.
class TPluginProtocol : public TPlugin {
public:
    TPluginProtocol() { PluginType = 1; }

    virtual std::string Protocols();
    virtual void Connect(const std::string& server, int32_t port, const std::string& protocol,
                         const std::string& login, const std::string& password, int32_t timeOutMs);
    virtual void Disconnect();
    virtual bool Connected();
    virtual int32_t CheckMessages();
    virtual bool RetrieveHeader(int32_t msgNum, char*& text);
    virtual bool RetrieveRaw(int32_t msgNum, char*& text);
    virtual bool RetrieveTop(int32_t msgNum, int32_t lines, char*& text);
    virtual int32_t RetrieveMsgSize(int32_t msgNum);
    virtual bool UIDL(char*& text, int32_t msgNum);
    virtual bool Delete(int32_t msgNum);
    virtual void SetOnWork(TProgressCallback callback);
    virtual std::string LastErrorMsg(); // empty: no error
    // The kind of the last error, as the plug-in names it; Unknown when it does not.
    virtual TPluginErrorKind ErrorKind();

    // Announces the commands the caller is about to give, in order, so that a protocol that
    // can pipeline sends them ahead. Only a hint: results never depend on it.
    virtual void PlanAhead(std::vector<std::string> commands) { (void)commands; }
    // Whether DeleteMany sends its commands ahead in one pipelined window. Without it a
    // caller that compares each message's identifier before its deletion keeps doing so
    // one message at a time.
    virtual bool PipelinesDeletions() { return false; }
    // Deletes the messages in order and returns how many the server accepted. stopped is
    // asked before each deletion not yet sent; once it says yes, the rest are not sent. A
    // refusal throws as Delete does, after the answers to the deletions already sent were
    // read. By default one Delete after another.
    virtual size_t DeleteMany(const std::vector<int32_t>& msgNums,
                              const std::function<bool()>& stopped);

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

protected:
    TProgressCallback OnWork;
};

// Holds a text an operation handed back and gives it back through FreePChar, also on errors.
class TProtocolText {
public:
    explicit TProtocolText(TPlugin& owner) : Owner_(owner) {}
    ~TProtocolText() { Owner_.FreePChar(Text_); }
    TProtocolText(const TProtocolText&) = delete;
    TProtocolText& operator=(const TProtocolText&) = delete;
    char*& Ref() { return Text_; }
    // The whole text, NUL bytes included where the operation handed back its length.
    std::string Str() const { return std::string(View()); }
    std::string_view View() const {
        return Text_ ? std::string_view(Text_, Owner_.TextLength(Text_)) : std::string_view();
    }

private:
    TPlugin& Owner_;
    char* Text_ = nullptr;
};

// Throws the error the plug-in reports through LastErrorMsg, if any, as a network error of
// the kind it names through ErrorKind, else of the kind the failed step suggests: a refused
// login at Login, the server's refusal at Command. The message is "Plug-in Error: " and the
// plug-in's text, which also stands for the server's reply where the kind has one.
void ThrowIfPluginFailed(TPluginProtocol& plugin, TPluginStep step);

// Copies a text into memory that FreePChar of a plug-in without its own FreePChar releases.
char* AllocProtocolText(const std::string& text);

// One entry of the protocol table.
struct TProtocol {
    std::string Name;
    int32_t Port = 110;                // negative: the protocol uses no server address or port
    TPluginProtocol* Plugin = nullptr; // not owned
};

} // namespace qm
