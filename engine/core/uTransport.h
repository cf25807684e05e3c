// A byte stream to a server: TCP with optional TLS, connect and read time-outs, and waits
// that let the host's pending events run, so Stop can close the stream mid-read.
#pragma once

#include "core/uErrors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

// A line longer than ReadLine allows; the transport is closed.
class ELineTooLong : public EProtocolViolation {
public:
    using EProtocolViolation::EProtocolViolation;
};

// What the TLS session of a connection shows of itself and of the server's certificate.
struct TTlsPeerInfo {
    std::string Version;             // "TLSv1.3"
    std::string Cipher;              // "TLS_AES_256_GCM_SHA384"
    std::string Subject, Issuer;     // one line each, RFC 2253 form
    std::string NotBefore, NotAfter; // as OpenSSL prints them, GMT
};

class TTransport {
public:
    virtual ~TTransport() = default;

    // Opens a TCP connection; throws ENetworkError on failure or after timeOutMs.
    virtual void Connect(const std::string& host, int port, int timeOutMs) = 0;
    // Starts TLS on the open connection, verifying the certificate against the system store
    // and the host name; a certificate whose SHA-256 fingerprint equals certPin (hex, any
    // case, colons allowed) is accepted as well. Throws ENetworkError naming the reason.
    virtual void StartTls(const std::string& host, const std::string& certPin) = 0;
    // Sends what WriteAhead queued and then data, waiting until all of it is sent.
    virtual void Write(std::string_view data) = 0;
    // Queues data behind what is queued and sends what the connection takes at once; the
    // rest goes out while the following reads wait for the server (or by Write or
    // FlushDroppingInput). Commands sent ahead thus never wait on a full socket buffer
    // while the server, busy writing answers, waits for them to be read. The caller bounds
    // what it queues.
    virtual void WriteAhead(std::string_view data) { Write(data); }
    // Sends what is queued, reading and dropping whatever the server sends meanwhile: for a
    // last command whose answer nobody reads. Waits no longer than a read would.
    virtual void FlushDroppingInput() {}
    // Reads one line without its line end; throws ENetworkError on time-out, on a closed
    // connection and on a line longer than maxLength characters.
    virtual std::string ReadLine(size_t maxLength) = 0;
    // As ReadLine, the line appended to out: a long answer is then copied once, from what
    // was received into the text that holds it.
    virtual void AppendLine(std::string& out, size_t maxLength) { out += ReadLine(maxLength); }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsTls() const = 0;
    // The SHA-256 fingerprint of the server's TLS certificate (lowercase hex); empty
    // without TLS.
    virtual std::string PeerFingerprint() const { return {}; }
    // The TLS version, cipher and certificate of the session; empty fields without TLS.
    virtual TTlsPeerInfo PeerTlsInfo() const { return {}; }
    virtual void SetReadTimeout(int timeOutMs) = 0;
    // Bounds the reads of one whole answer by time, not only each read: from now on a read
    // fails with a time-out once more than timeOutMs plus the time the bytes received since
    // take at minBytesPerSecond have passed. EndAnswerClock lifts the bound.
    virtual void StartAnswerClock(int timeOutMs, int64_t minBytesPerSecond) {
        (void)timeOutMs;
        (void)minBytesPerSecond;
    }
    virtual void EndAnswerClock() {}
    // Total bytes read since the connection opened (for progress reports).
    virtual int64_t BytesRead() const = 0;
};

// Called between the short slices of every wait.
using TPumpEvents = std::function<void()>;
// The longest a wait goes without calling the pump: a window's timers and repaints run at
// least this often while the engine waits on the network (well under the 50 ms at which a
// user notices a stall, with room for the pumped events' own work).
constexpr int kPumpIntervalMs = 20;

std::unique_ptr<TTransport> MakeSocketTransport(TPumpEvents pump);

} // namespace qm
