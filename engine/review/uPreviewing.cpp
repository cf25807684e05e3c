// The Preview command's operation: the run, the download with its progress, the parsing
// beside the event loop, and which failure the user is told of how.
#include "review/uPreviewing.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

namespace qm {
namespace {

// How often a download's progress reaches the window and lets it handle input: often
// enough for Stop and a smooth bar, seldom enough that the pump costs nothing next to the
// transfer.
constexpr auto kProgressInterval = std::chrono::milliseconds(10);

// The wait cursor while it lives, or until Release; the normal cursor on every path out.
class TWaitCursor {
public:
    explicit TWaitCursor(THost& host) : Host_(&host) { Host_->SetWaitCursor(true); }
    ~TWaitCursor() { Release(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    void Release() {
        if (Host_) Host_->SetWaitCursor(false);
        Host_ = nullptr;
    }

private:
    THost* Host_;
};

TPreviewOutcome Told(TPreviewEnd end, TPreviewNotice notice, std::string text) {
    TPreviewOutcome outcome;
    outcome.End = end;
    outcome.Notice = notice;
    outcome.Text = std::move(text);
    return outcome;
}

// Parses raw on a thread of its own while the event loop runs, so that a large message
// (tens of megabytes take a good part of a second) does not freeze the windows. The parsing
// ends by itself: its time is bounded by the preview's size limit.
std::shared_ptr<const TParsedMessage>
ParseBesideTheLoop(THost& host, std::shared_ptr<const std::string> raw, bool headersOnly) {
    std::shared_ptr<const TParsedMessage> parsed;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread parser([&parsed, &failure, &done, raw, headersOnly] {
        try {
            parsed = std::make_shared<const TParsedMessage>(raw, headersOnly);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    try {
        while (!done) {
            host.ProcessEvents();
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (...) {
        // The thread uses this frame's variables: it ends before the frame does.
        parser.join();
        throw;
    }
    parser.join();
    if (failure) std::rethrow_exception(failure);
    return parsed;
}

} // namespace

TPreviewOutcome PreviewFromServer(TEngine& engine, TAccountId id, int32_t msgNum,
                                  TPreviewDisplay& display, size_t maxBytes) {
    // Refused before a window opens: a check, a deletion or a preview holds the connection.
    try {
        RefusePreview(engine.Env);
    } catch (const EBusy& error) {
        return Told(TPreviewEnd::Close, TPreviewNotice::Error, error.what());
    }
    THost& host = engine.Env.Host;
    const bool ignoreErrors = engine.Config.Options.IgnoreRetrieveErrors;
    TPreviewOutcome outcome; // the window goes without a word unless said otherwise
    TPreviewDownload download;
    bool fetched = false;
    {
        const auto previewing = engine.Env.Run.Enter(TActivity::Previewing);
        try {
            display.Open();
            host.ProcessEvents(); // the window shows before the connection is made
            if (display.Stopped()) return outcome;
            // The wait cursor until the server answers; then the bar shows the progress and
            // the normal cursor lets the user reach Stop.
            TWaitCursor connecting(host);
            auto lastPump = std::chrono::steady_clock::now();
            const TPreviewProgress progress = [&](int64_t received, int64_t size) {
                connecting.Release();
                const auto now = std::chrono::steady_clock::now();
                if (received > 0 && now - lastPump < kProgressInterval) return;
                lastPump = now;
                display.Progress(received, size);
                host.ProcessEvents();
            };
            download = FetchInPreviewRun(engine, id, msgNum, progress, maxBytes);
            fetched = true;
        } catch (const EUserAborted&) {
            // Stop: the window goes without a word.
        } catch (const EBusy& error) {
            outcome = Told(TPreviewEnd::Close, TPreviewNotice::Error, error.what());
        } catch (const EPreviewFailed& error) {
            // Stop that came with the failure is what the user asked for.
            if (!display.Stopped())
                outcome = ignoreErrors
                              ? Told(TPreviewEnd::KeepEmpty, TPreviewNotice::None, {})
                              : Told(TPreviewEnd::Close, TPreviewNotice::Error, error.what());
        } catch (const std::exception& error) {
            // Connecting failed (no download was started): no box, as with a check's
            // connection errors, but the status line says why the window went.
            if (!display.Stopped())
                outcome = Told(TPreviewEnd::Close, TPreviewNotice::Status,
                               std::string("The message could not be previewed: ") + error.what());
        }
    }
    // Stop pressed after the last byte came: the user still asked for the window to go.
    if (!fetched || display.Stopped()) return outcome;

    display.Processing();
    try {
        TWaitCursor processing(host);
        outcome.Message = ParseBesideTheLoop(
            host, std::make_shared<const std::string>(std::move(download.RawText)),
            download.HeadersOnly);
        outcome.End = TPreviewEnd::Show;
    } catch (const std::exception& error) {
        // The window stays with what it shows; the user learns why the rest is missing.
        outcome = ignoreErrors
                      ? Told(TPreviewEnd::KeepEmpty, TPreviewNotice::None, {})
                      : Told(TPreviewEnd::KeepEmpty, TPreviewNotice::Error,
                             std::string("Unable to Retrieve message.\r\n\r\n") + error.what());
    }
    return outcome;
}

TPreviewOutcome PreviewFromJunk(const TFilterData& filter, const std::string& fileName,
                                size_t maxBytes) {
    try {
        auto raw = std::make_shared<const std::string>(ReadJunkMessage(filter, fileName, maxBytes));
        TPreviewOutcome outcome;
        outcome.End = TPreviewEnd::Show;
        outcome.Message = std::make_shared<const TParsedMessage>(std::move(raw));
        return outcome;
    } catch (const EPreviewFailed& error) {
        return Told(TPreviewEnd::Close, TPreviewNotice::Information, error.what());
    } catch (const std::exception&) {
        return Told(TPreviewEnd::Close, TPreviewNotice::Information, "Cannot preview this e-mail.");
    }
}

} // namespace qm
