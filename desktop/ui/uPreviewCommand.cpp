// The Preview command: the selected review row opened in a preview window, downloaded from
// the server with progress and Stop, or read from its junk file.
#include "ui/uPreviewCommand.h"

#include "core/uErrors.h"
#include "review/uMessageContent.h"
#include "review/uPreview.h"
#include "ui/uMain.h"
#include "ui/uPreview.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

namespace qm {
namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("TPreviewCommand", text);
}

// How often a download's progress reaches the window and lets it handle input: often
// enough for Stop and a smooth bar, seldom enough that the pump costs nothing next to the
// transfer.
constexpr qint64 kProgressIntervalMs = 10;

// Downloads under way (one at most: a second is refused while one runs).
int Downloading = 0;

class TDownloading {
public:
    explicit TDownloading(TfrmPopMain& window) : Window_(window) {
        ++Downloading;
        Window_.UpdateCommands();
    }
    ~TDownloading() {
        --Downloading;
        Window_.UpdateCommands();
    }
    TDownloading(const TDownloading&) = delete;
    TDownloading& operator=(const TDownloading&) = delete;

private:
    TfrmPopMain& Window_;
};

// The wait cursor while it lives; the normal cursor on every path out.
class TWaitCursor {
public:
    explicit TWaitCursor(TQtHost& host) : Host_(host) { Host_.SetWaitCursor(true); }
    ~TWaitCursor() { Host_.SetWaitCursor(false); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    TQtHost& Host_;
};

// Ends the download display and closes the window (a window that is downloading refuses to
// close).
void Discard(QPointer<TfrmPreview>& preview) {
    if (!preview) return;
    preview->EndDownload();
    preview->close();
}

// Decodes raw on a thread of its own while the event loop runs, so that a large message
// (tens of megabytes take a good part of a second) does not freeze the windows. The decoding
// ends by itself: its time is bounded by the preview's size limit.
TMessageContent DecodeBesideTheLoop(TQtHost& host, std::shared_ptr<const std::string> raw,
                                    bool headersOnly) {
    TMessageContent content;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread decoder([&content, &failure, &done, raw, headersOnly] {
        try {
            content = DecodeMessage(*raw, headersOnly);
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
        decoder.join();
        throw;
    }
    decoder.join();
    if (failure) std::rethrow_exception(failure);
    return content;
}

} // namespace

bool PreviewDownloading() {
    return Downloading > 0;
}

void PreviewSelected(TfrmPopMain& window) {
    TReviewPage& page = window.Review();
    const QItemSelectionModel* selection = page.MailList()->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    const int n = page.ShownAccount();
    if (rows.size() != 1 || n < 1) {
        window.Host().ShowError("Quillmarsh", Tr("No message selected.").toStdString());
        return;
    }
    const TReviewRow row = page.Model().Row(rows.front().row());
    if (row.Junk)
        PreviewJunkMessage(window, n, row);
    else
        PreviewServerMessage(window, n, row);
}

void PreviewServerMessage(TfrmPopMain& window, int n, const TReviewRow& row) {
    TEngine& engine = window.Engine();
    TQtHost& host = window.Host();
    const int32_t msgNum = row.Key;
    // Refused before a window opens: a check or a deletion holds the connection.
    try {
        engine.Run.RefuseWhileRunning("preview a message");
    } catch (const EBusy& error) {
        host.ShowError("Quillmarsh", error.what());
        return;
    }

    // Check and a second Preview wait from here on, also while the window first shows.
    std::optional<TDownloading> downloading(std::in_place, window);
    QPointer<TfrmPreview> preview = new TfrmPreview(window);
    preview->SetServerMessage(n, msgNum, PreviewDeleteUID(engine, n, msgNum));
    if (engine.Options.OnTop) preview->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    preview->setWindowTitle(Tr("Preview") + " - Quillmarsh");
    preview->show();
    preview->BeginDownload();
    preview->SetProgressLabel(Tr("Downloading..."));
    host.ProcessEvents();
    if (!preview) return;

    // The wait cursor until the server answers; then the bar shows the progress and the
    // normal cursor lets the user reach Stop.
    std::optional<TWaitCursor> connecting(std::in_place, host);
    bool started = false;
    QElapsedTimer sincePump;
    sincePump.start();
    const TPreviewProgress progress = [&](int64_t received, int64_t size) {
        if (!started) {
            started = true;
            connecting.reset();
        }
        if (received > 0 && sincePump.elapsed() < kProgressIntervalMs) return;
        sincePump.restart();
        if (preview) preview->SetProgress(received, size);
        host.ProcessEvents();
    };

    // How the download ended: the message, or the window goes (with a box or a status
    // line saying why, or silently after Stop), or it stays empty (IgnoreRetrieveErrors).
    enum class TEnd { Fetched, Discard, KeepEmpty } end = TEnd::Discard;
    std::string box;
    QString status;
    TPreviewDownload download;
    try {
        download = FetchServerMessage(engine, n, msgNum, progress);
        end = TEnd::Fetched;
    } catch (const EUserAborted&) {
        // Stop: the window goes without a word.
    } catch (const EBusy& error) {
        box = error.what();
    } catch (const EPreviewFailed& error) {
        if (preview && preview->StopRequested()) {
            // Stop came with the failure: the Stop is what the user asked for.
        } else if (engine.Options.IgnoreRetrieveErrors) {
            end = TEnd::KeepEmpty;
        } else {
            box = error.what();
        }
    } catch (const std::exception& error) {
        // Connecting failed (no preview was started): no box, as with a check's connection
        // errors, but the status line says why the window went.
        if (!(preview && preview->StopRequested()))
            status = Tr("The message could not be previewed:") + " " +
                     QString::fromStdString(error.what());
    }
    connecting.reset();
    downloading.reset();
    // Stop pressed after the last byte came: the user still asked for the window to go.
    if (end == TEnd::Fetched && (!preview || preview->StopRequested())) end = TEnd::Discard;
    if (end == TEnd::KeepEmpty) {
        if (preview) preview->EndDownload();
        return;
    }
    if (end == TEnd::Discard) {
        Discard(preview);
        if (!box.empty()) host.ShowError("Quillmarsh", box);
        if (!status.isEmpty()) window.ShowStatusMessage(status);
        return;
    }

    try {
        TWaitCursor processing(host);
        preview->SetProgressLabel(Tr("Processing..."));
        auto raw = std::make_shared<const std::string>(std::move(download.RawText));
        const TMessageContent content = DecodeBesideTheLoop(host, raw, download.HeadersOnly);
        if (!preview) return;
        preview->ShowMessage(raw, content);
    } catch (const std::exception& error) {
        // The window stays with what it shows; the user learns why the rest is missing.
        if (!engine.Options.IgnoreRetrieveErrors)
            host.ShowError("Quillmarsh", Tr("Unable to Retrieve message.").toStdString() +
                                             "\r\n\r\n" + error.what());
    }
    if (preview) preview->EndDownload();
}

void PreviewJunkMessage(TfrmPopMain& window, int n, const TReviewRow& row) {
    TEngine& engine = window.Engine();
    TQtHost& host = window.Host();
    TWaitCursor waiting(host);
    std::shared_ptr<const std::string> raw;
    try {
        raw = std::make_shared<const std::string>(ReadJunkMessage(engine, row.FileName));
    } catch (const EPreviewFailed& error) {
        host.ShowInformation(Tr("Preview").toStdString(), error.what());
        return;
    }
    QPointer<TfrmPreview> preview;
    try {
        preview = new TfrmPreview(window);
        TDeleteRow junk = DeleteRowOf(row);
        junk.Junk = true;
        preview->SetJunkMessage(n, junk);
        preview->ShowMessage(raw, DecodeMessage(*raw));
        preview->show();
    } catch (const std::exception&) {
        if (preview) preview->close();
        host.ShowInformation(Tr("Preview").toStdString(),
                             Tr("Cannot preview this e-mail.").toStdString());
    }
}

} // namespace qm
