// The protocol transcript: a size-bounded, owner-only log of the POP3 and SMTP conversation
// with secrets masked, and the transport decorator that writes the POP3 side of it.
#pragma once

#include "core/uTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qm {

// Past this size the file is renamed to its name plus ".1" (replacing an older one) and a
// new file is started, so a transcript never takes more than twice this on disk.
constexpr int64_t kMaxTranscriptBytes = 1 << 20;
// Characters of one line written; a longer one is cut and ends with "...".
constexpr size_t kMaxTranscriptLine = 1000;
// Lines of one multi-line answer written before the rest is summed up in one line.
constexpr int kTranscriptAnswerLines = 5;
constexpr const char* kTranscriptMask = "********";

// Replaces the secrets of client lines by kTranscriptMask: the argument of PASS, the
// digest of APOP, the initial response of AUTH and every line the client sends while the
// server asks for more of an authentication (POP3 "+ ", SMTP "334").
class TSecretMask {
public:
    std::string Client(std::string_view line);
    void Server(std::string_view line);

private:
    bool InAuth_ = false;
};

// Receives each transcript line as it is written, as "PROTOCOL PREFIX: text" cut like the
// file's lines but otherwise raw: the receiver makes it fit to show where it shows it.
using TTranscriptEcho = std::function<void(std::string_view line)>;

// Appends time-stamped lines to one file, and passes them to an echo when one is set. A file
// that cannot be written is skipped without an error: the transcript must never stop a check.
class TTranscript {
public:
    // An empty path writes no file (the echo only).
    explicit TTranscript(std::string path, int64_t maxBytes = kMaxTranscriptBytes,
                         TTranscriptEcho echo = {});
    ~TTranscript();
    TTranscript(const TTranscript&) = delete;
    TTranscript& operator=(const TTranscript&) = delete;

    const std::string& Path() const { return Path_; }
    // One line: prefix is "C" (client), "S" (server), "!" (an error) or "-" (a note);
    // protocol ("POP3", "SMTP") names the conversation on the echo's lines.
    void Write(std::string_view protocol, std::string_view prefix, std::string_view text);
    void Write(std::string_view prefix, std::string_view text) { Write({}, prefix, text); }

private:
    bool Open();

    std::mutex Mutex_;
    std::string Path_;
    TTranscriptEcho Echo_;
    int64_t MaxBytes_;
    int Fd_ = -1;
};

// Answers the transcript the next connection writes to, or nullptr when it is off.
using TTranscriptSource = std::function<std::shared_ptr<TTranscript>()>;

// Wraps inner so that the lines written to it and read from it go to the transcript the
// source gives at each Connect, masked and with long multi-line answers shortened to their
// first lines and "... (N more lines, M bytes)".
std::unique_ptr<TTransport> MakeTranscriptTransport(std::unique_ptr<TTransport> inner,
                                                    TTranscriptSource source,
                                                    std::string protocol = "POP3");

} // namespace qm
