// The Preview command: the selected review row opened in a preview window, downloaded from
// the server with progress and Stop, or read from its junk file.
#include "ui/uPreviewCommand.h"

#include "review/uPreviewing.h"
#include "ui/uMain.h"
#include "ui/uPreview.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

namespace qm {
namespace {

// Looks the text up in the "TPreviewCommand" translation context, so these strings are translated
// apart from other classes' strings.
QString Tr(const char* text) {
    return QCoreApplication::translate("TPreviewCommand", text);
}

// The wait cursor while it lives; the normal cursor on every path out.
class TWaitCursor {
public:
    // The constructor turns the wait cursor on and the destructor turns it off, so a return or an
    // exception in the scope always restores the cursor. Copying is deleted so that it is restored
    // only once. TQtHost keeps a single flag for the cursor, so in nested instances the first one
    // to end already brings back the normal cursor.
    explicit TWaitCursor(TQtHost& host) : Host_(host) { Host_.SetWaitCursor(true); }
    ~TWaitCursor() { Host_.SetWaitCursor(false); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    TQtHost& Host_;
};

// The preview window of a server row, opened when the operation asks for it.
class TServerPreviewWindow : public TPreviewDisplay {
public:
    // msgNum is the row's Key (see PreviewServerMessage); the window is made only when Open is
    // called.
    TServerPreviewWindow(TfrmPopMain& window, TAccountId account, int32_t msgNum)
        : Window_(window), Account_(account), MsgNum_(msgNum) {}

    // Called by PreviewFromServer. The window is parented to the main window and given the row's
    // delete UID before it shows; BeginDownload follows show so the progress display starts on a
    // visible window.
    void Open() override {
        TEngine& engine = Window_.Engine();
        Preview = new TfrmPreview(Window_);
        Preview->SetServerMessage(Account_, MsgNum_,
                                  PreviewDeleteUID(engine.Config, Account_, MsgNum_));
        if (engine.Config.Options.OnTop) Preview->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        Preview->setWindowTitle(Tr("Preview") + " - Quillmarsh");
        Preview->show();
        Preview->BeginDownload();
        Preview->SetProgressLabel(Tr("Downloading..."));
    }
    // Preview is a QPointer that becomes null once the user's window is destroyed, so progress
    // reports after that do nothing.
    void Progress(int64_t received, int64_t size) override {
        if (Preview) Preview->SetProgress(received, size);
    }
    void Processing() override {
        if (Preview) Preview->SetProgressLabel(Tr("Processing..."));
    }
    // A destroyed window counts as Stop, so closing the preview ends the download as Stop does.
    bool Stopped() const override { return !Preview || Preview->StopRequested(); }

    // Public so PreviewServerMessage can read it back after the operation; still null when Open
    // was never called.
    QPointer<TfrmPreview> Preview;

private:
    TfrmPopMain& Window_;
    TAccountId Account_;
    int32_t MsgNum_;
};

// The operation's notice, as a box or in the status line.
void Tell(TfrmPopMain& window, const TPreviewOutcome& outcome) {
    // None shows nothing; Error uses the product caption, Information the "Preview" caption, and
    // Status goes to the main window's status line, not a box.
    switch (outcome.Notice) {
    case TPreviewNotice::None:
        break;
    case TPreviewNotice::Error:
        window.Host().ShowError("Quillmarsh", outcome.Text);
        break;
    case TPreviewNotice::Information:
        window.Host().ShowInformation(Tr("Preview").toStdString(), outcome.Text);
        break;
    case TPreviewNotice::Status:
        window.ShowStatusMessage(QString::fromStdString(outcome.Text));
        break;
    }
}

} // namespace

// Exactly one selected row and a shown account that maps to an account are needed; no selection
// model, zero or several rows all give the same error box.
void PreviewSelected(TfrmPopMain& window) {
    TReviewPage& page = window.Review();
    const QItemSelectionModel* selection = page.MailList()->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    const TAccountId account = window.Engine().Config.FindIdAt(page.ShownAccount());
    if (rows.size() != 1 || account == kNoAccount) {
        window.Host().ShowError("Quillmarsh", Tr("No message selected.").toStdString());
        return;
    }
    const TReviewRow row = page.Model().Row(rows.front().row());
    if (row.Junk)
        PreviewJunkMessage(window, account, row);
    else
        PreviewServerMessage(window, account, row);
}

void PreviewServerMessage(TfrmPopMain& window, TAccountId account, const TReviewRow& row) {
    // Lives on the stack for the whole operation, which calls its Open, Progress, Processing and
    // Stopped while it runs.
    TServerPreviewWindow shown(window, account, row.Key);
    const TPreviewOutcome outcome = PreviewFromServer(window.Engine(), account, row.Key, shown);
    QPointer<TfrmPreview>& preview = shown.Preview;
    // Null when the operation never opened a window or the user closed it meanwhile.
    if (preview) {
        if (outcome.End == TPreviewEnd::Show) {
            // The wait cursor covers only the filling of the window, not the download.
            TWaitCursor filling(window.Host());
            preview->ShowMessage(outcome.Message);
        }
        // The download display ends; a window that goes is closed (it refuses while it
        // downloads).
        if (preview) preview->EndDownload();
        if (preview && outcome.End == TPreviewEnd::Close) preview->close();
    }
    // The notice comes last, once the window is shown or closed, and also when no window was ever
    // opened.
    Tell(window, outcome);
}

void PreviewJunkMessage(TfrmPopMain& window, TAccountId account, const TReviewRow& row) {
    TQtHost& host = window.Host();
    TWaitCursor waiting(host);
    const TPreviewOutcome outcome = PreviewFromJunk(window.Engine().Filter, row.FileName);
    // Any end other than Show gives only the notice; no window is made.
    if (outcome.End != TPreviewEnd::Show) {
        Tell(window, outcome);
        return;
    }
    // A QPointer, so the catch block can close a window that was only partly set up.
    QPointer<TfrmPreview> preview;
    try {
        preview = new TfrmPreview(window);
        // A copy of the row, marked as junk for the window's delete command.
        TDeleteRow junk = DeleteRowOf(row);
        junk.Junk = true;
        preview->SetJunkMessage(account, junk);
        preview->ShowMessage(outcome.Message);
        preview->show();
    } catch (const std::exception&) {
        if (preview) preview->close();
        host.ShowInformation(Tr("Preview").toStdString(),
                             Tr("Cannot preview this e-mail.").toStdString());
    }
}

} // namespace qm
