// The protocol transcript file, the masking of secrets and the POP3 transport decorator.
#include "core/uTranscript.h"

#include "core/uText.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The first blank-separated word of line, in ASCII upper case, so "pass" and "Pass" both give
// "PASS". A line without a blank is taken whole.
std::string UpperWord(std::string_view line) {
    std::string word(line.substr(0, line.find(' ')));
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// "VERB rest": the verb, its first argument kept when keepFirst, the rest masked.
std::string MaskArguments(std::string_view line, bool keepFirst) {
    // With keepFirst false, "PASS abc" gives "PASS ********". With keepFirst true, "AUTH PLAIN
    // abc" gives "AUTH PLAIN ********", while a bare "AUTH LOGIN" has no second blank and is
    // returned unchanged.
    size_t cut = line.find(' ');
    if (cut == std::string_view::npos) return std::string(line);
    if (keepFirst) {
        cut = line.find(' ', cut + 1);
        if (cut == std::string_view::npos) return std::string(line);
    }
    return std::string(line.substr(0, cut + 1)) + kTranscriptMask;
}

} // namespace

std::string TSecretMask::Client(std::string_view line) {
    // Once AUTH has started, every client line answers the server's challenge and is masked whole,
    // until Server sees a reply that asks for nothing more.
    if (InAuth_) return kTranscriptMask;
    const std::string verb = UpperWord(line);
    if (verb == "PASS") return MaskArguments(line, false);
    if (verb == "APOP") return MaskArguments(line, true);
    // AUTH turns on masking of the following client lines, whether or not the command carried an
    // initial response.
    if (verb == "AUTH") {
        InAuth_ = true;
        return MaskArguments(line, true); // the mechanism stays readable
    }
    return std::string(line);
}

// Must see every server line, in order, between client lines: it alone ends the masking that AUTH
// began.
void TSecretMask::Server(std::string_view line) {
    // RFC 5034 section 4 ("+ ") and RFC 4954 section 4 ("334"): the server wants more.
    const bool more = line == "+" || line.substr(0, 2) == "+ " || line.substr(0, 3) == "334";
    // "+OK" starts with "+O", not "+ ", so it clears InAuth_, as do "-ERR" and an SMTP "235".
    if (!more) InAuth_ = false;
}

TTranscript::TTranscript(std::string path, int64_t maxBytes, TTranscriptEcho echo)
    : Path_(std::move(path)), Echo_(std::move(echo)), MaxBytes_(maxBytes) {}

TTranscript::~TTranscript() {
    if (Fd_ >= 0) ::close(Fd_);
}

// Opens lazily and at most once; the descriptor stays open until rotation or destruction. O_APPEND
// keeps every write at the end of the file, and O_NOFOLLOW makes the open fail when the path names
// a symbolic link.
bool TTranscript::Open() {
    if (Fd_ >= 0) return true;
    Fd_ = ::open(Path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) return false;
    // A file made by hand keeps no wider rights: it holds the conversation with the server.
    ::fchmod(Fd_, 0600);
    return true;
}

// The echo line and the file line are built separately. The echo gets the protocol name and the
// raw text, the file gets a UTC time stamp and sanitized text, and both share the same cut at
// kMaxTranscriptLine bytes.
void TTranscript::Write(std::string_view protocol, std::string_view prefix, std::string_view text) {
    const std::string_view kept = text.substr(0, kMaxTranscriptLine);
    // A 1200-byte text keeps its first 1000 bytes and gains "...". A text of exactly 1000 bytes is
    // not marked.
    const char* cut = text.size() > kMaxTranscriptLine ? "..." : "";
    if (Echo_) {
        std::string line(protocol);
        if (!line.empty()) line += ' ';
        line += std::string(prefix) + ": " + std::string(kept) + cut;
        // Under the lock: the lines of parallel conversations stay whole.
        std::lock_guard lock(Mutex_);
        Echo_(line);
    }
    // An empty path means echo only, so no time stamp is made and no file is touched.
    if (Path_.empty()) return;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local utc rather than shared static storage, which matters because
    // parallel conversations may call Write at the same time.
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    std::string line = std::string(stamp) + " " + std::string(prefix) + ": ";
    // One transcript line per call, whatever the text holds, and never more than the cap.
    for (char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes below 0x20, tab excepted, become '?', so an embedded CR or LF cannot start
        // a line of its own. Bytes from 0x80 up pass through, leaving UTF-8 intact.
        line += byte < 0x20 && c != '\t' ? '?' : c;
    }
    line += cut;
    line += '\n';

    // Rotation and writing happen under one lock, so two callers can neither both rename the file
    // nor interleave their bytes.
    std::lock_guard lock(Mutex_);
    if (!Open()) return;
    struct stat info {};
    // With the default cap of 1048576 bytes, a file of 1048570 bytes and a 20-byte line rotate
    // first. An empty file never rotates, so a single line longer than the cap is still written.
    if (::fstat(Fd_, &info) == 0 && info.st_size + static_cast<int64_t>(line.size()) > MaxBytes_ &&
        info.st_size > 0) {
        ::close(Fd_);
        Fd_ = -1;
        // rename replaces any earlier ".1" file. If it fails, Open reopens the same path and the
        // line is appended there.
        std::rename(Path_.c_str(), (Path_ + ".1").c_str());
        if (!Open()) return;
    }
    const char* data = line.data();
    size_t left = line.size();
    // write may take fewer bytes than asked, so the loop sends the remainder. It gives up silently
    // on an error or a zero result.
    while (left > 0) {
        const ssize_t written = ::write(Fd_, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

namespace {

// Forwards every call to Inner_ and records through Sink_ the client lines written, the server
// lines read and any exception thrown; the remaining queries pass straight through.
class TTranscriptTransport : public TTransport {
public:
    TTranscriptTransport(std::unique_ptr<TTransport> inner, TTranscriptSource source,
                         std::string protocol)
        : Inner_(std::move(inner)), Source_(std::move(source)), Protocol_(std::move(protocol)) {}

    // Each connection picks its transcript afresh and starts with a fresh mask, so a transcript
    // switched on or off takes effect at the next Connect.
    void Connect(const std::string& host, int port, int timeOutMs) override {
        Sink_ = Source_ ? Source_() : nullptr;
        Mask_ = TSecretMask();
        // Clears the answer counters left over from an earlier connection.
        EndRun();
        Note("-", "connecting to " + host + ":" + std::to_string(port));
        Guard([&] { Inner_->Connect(host, port, timeOutMs); });
    }
    void StartTls(const std::string& host, const std::string& certPin) override {
        Guard([&] { Inner_->StartTls(host, certPin); });
        Note("-", "TLS started");
    }
    void Write(std::string_view data) override {
        NoteCommands(data);
        Guard([&] { Inner_->Write(data); });
    }
    void WriteAhead(std::string_view data) override {
        NoteCommands(data);
        Guard([&] { Inner_->WriteAhead(data); });
    }
    void FlushDroppingInput() override {
        Guard([&] { Inner_->FlushDroppingInput(); });
    }
    // Only lines that Inner_ returns are recorded here; a read that throws is recorded by Guard
    // instead.
    std::string ReadLine(size_t maxLength) override {
        std::string line;
        Guard([&] { line = Inner_->ReadLine(maxLength); });
        if (!Sink_) return line;
        // Updated before the line is written, so the next client line is masked or not according
        // to this reply.
        Mask_.Server(line);
        if (line == ".") { // the end of a multi-line answer
            // The summary of skipped lines is written before the closing ".", matching the order
            // in which the lines arrived.
            EndRun();
            Sink_->Write(Protocol_, "S", line);
            return line;
        }
        // RunLines_ counts server lines since the last client command, error or ".". For "+OK"
        // followed by eight lines, "+OK" and the first four lines are written, and the last four
        // become one summary line.
        if (++RunLines_ <= kTranscriptAnswerLines) {
            Sink_->Write(Protocol_, "S", line);
        } else {
            ++SkippedLines_;
            // Two bytes per skipped line stand for its CRLF, which the read removed.
            SkippedBytes_ += static_cast<int64_t>(line.size()) + 2;
        }
        return line;
    }
    // Without a transcript the line goes straight into out, as the inner transport reads it.
    void AppendLine(std::string& out, size_t maxLength) override {
        // With a transcript, the line is read through ReadLine, so it is masked, counted and
        // recorded like any other line.
        if (Sink_)
            out += ReadLine(maxLength);
        else
            Guard([&] { Inner_->AppendLine(out, maxLength); });
    }
    void Close() override {
        // The closing note is written only for a connection that is still open, so a second Close
        // adds nothing.
        if (Sink_ && Inner_->IsOpen()) {
            EndRun();
            Sink_->Write(Protocol_, "-", "closed");
        }
        Inner_->Close();
    }
    bool IsOpen() const override { return Inner_->IsOpen(); }
    bool IsTls() const override { return Inner_->IsTls(); }
    std::string PeerFingerprint() const override { return Inner_->PeerFingerprint(); }
    TTlsPeerInfo PeerTlsInfo() const override { return Inner_->PeerTlsInfo(); }
    void SetReadTimeout(int timeOutMs) override { Inner_->SetReadTimeout(timeOutMs); }
    void StartAnswerClock(int timeOutMs, int64_t minBytesPerSecond) override {
        Inner_->StartAnswerClock(timeOutMs, minBytesPerSecond);
    }
    void EndAnswerClock() override { Inner_->EndAnswerClock(); }
    int64_t BytesRead() const override { return Inner_->BytesRead(); }

private:
    void Note(std::string_view prefix, const std::string& text) {
        if (Sink_) Sink_->Write(Protocol_, prefix, text);
    }
    // The lines the client sends, as they are handed to the connection.
    void NoteCommands(std::string_view data) {
        if (!Sink_) return;
        EndRun();
        ForEachLine(
            data, [&](std::string_view line) { Sink_->Write(Protocol_, "C", Mask_.Client(line)); });
    }
    // Writes the failure of an operation to the transcript and passes it on.
    template <class F> void Guard(F operation) {
        try {
            operation();
        } catch (const std::exception& error) {
            if (Sink_) {
                EndRun();
                Sink_->Write(Protocol_, "!", error.what());
            }
            // The bare throw rethrows the original exception object, so callers still catch it by
            // its own type.
            throw;
        }
    }
    // Sums up the lines of the current answer that were not written.
    void EndRun() {
        // Called wherever a run of server lines ends, so the summary lands right after the lines
        // it stands for.
        if (Sink_ && SkippedLines_ > 0)
            Sink_->Write(Protocol_, "S",
                         "... (" + std::to_string(SkippedLines_) + " more lines, " +
                             std::to_string(SkippedBytes_) + " bytes)");
        RunLines_ = 0;
        SkippedLines_ = 0;
        SkippedBytes_ = 0;
    }

    std::unique_ptr<TTransport> Inner_;
    TTranscriptSource Source_;
    std::string Protocol_;
    std::shared_ptr<TTranscript> Sink_;
    TSecretMask Mask_;
    int RunLines_ = 0;
    int64_t SkippedLines_ = 0;
    int64_t SkippedBytes_ = 0;
};

} // namespace

std::unique_ptr<TTransport> MakeTranscriptTransport(std::unique_ptr<TTransport> inner,
                                                    TTranscriptSource source,
                                                    std::string protocol) {
    return std::make_unique<TTranscriptTransport>(std::move(inner), std::move(source),
                                                  std::move(protocol));
}

} // namespace qm
