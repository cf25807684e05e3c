// The protocol interface every conversation with a mail server goes through: texts in and
// out as strings, failures as the typed network errors of core/uErrors.h. The built-in POP3
// implements it; a loaded C plug-in reaches it through one adapter (core/uPlugins.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

// Called with the number of bytes transferred so far in the current operation.
using TProgressCallback = std::function<void(int64_t bytes)>;

// What a request that the server may refuse without ending the conversation brought back:
// the text, or the refusal and the server's own reason for it.
struct TRetrieved {
    bool Given = false;
    std::string Text;    // lines ending with CR LF
    std::string Refusal; // when not given: the server's reason, empty when it gave none
};

// Protocol objects are shared between accounts: one conversation at a time, callers check
// Connected first. Every operation but Disconnect and Connected throws ENetworkError (or a
// kind of it) when the conversation fails, and EPluginError when the object cannot do what
// it is asked at all.
class TMailProtocol {
public:
    virtual ~TMailProtocol() = default;

    // "NAME:PORT" entries, comma-separated, one per protocol the object offers.
    virtual std::string Protocols() = 0;
    // Opens the connection and logs in; on failure nothing stays open.
    virtual void Connect(const std::string& server, int32_t port, const std::string& protocol,
                         const std::string& login, const std::string& password,
                         int32_t timeOutMs) = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() = 0;
    // The number of messages waiting; -1 when the object cannot tell.
    virtual int32_t CheckMessages() = 0;
    // The header lines of a message (the blank line that ends them left out).
    virtual TRetrieved RetrieveHeader(int32_t msgNum) = 0;
    // The whole message.
    virtual TRetrieved RetrieveRaw(int32_t msgNum) = 0;
    // The header, the blank line and the first lines lines of the body.
    virtual TRetrieved RetrieveTop(int32_t msgNum, int32_t lines) = 0;
    // The size in bytes; -1 when it is not available.
    virtual int32_t RetrieveMsgSize(int32_t msgNum) = 0;
    // msgNum -1: a line "number identifier" per message; otherwise that message's line.
    virtual TRetrieved UIDL(int32_t msgNum) = 0;
    // Marks a message for deletion; a refusal throws (a deletion is never assumed).
    virtual void Delete(int32_t msgNum) = 0;
    virtual void SetOnWork(TProgressCallback callback) = 0;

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
};

// One entry of the protocol table.
struct TProtocol {
    std::string Name;
    int32_t Port = 110;              // negative: the protocol uses no server address or port
    TMailProtocol* Plugin = nullptr; // not owned
};

} // namespace qm
