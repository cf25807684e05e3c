// The preview window (placeholder until the window is built).
#include "ui/uPreview.h"

#include "review/uPreview.h"
#include "ui/uMain.h"

#include <QCloseEvent>

namespace qm {

// Qt deletes the window once it closes, so no pointer to it may be used after a close.
TfrmPreview::TfrmPreview(TfrmPopMain& main) : Main_(main) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Preview Message - Quillmarsh");
}

TfrmPreview::~TfrmPreview() = default;

// Only records which server message is shown; FromFile_ keeps its value, false in a new window.
void TfrmPreview::SetServerMessage(int n, int32_t msgNum, const std::string& deleteUID) {
    AccountNumber_ = n;
    PreviewMsgNum_ = msgNum;
    PreviewUID_ = deleteUID;
}

// FromFile_ set true marks this window as a junk preview; PreviewMsgNum_ and PreviewUID_ keep
// their values.
void TfrmPreview::SetJunkMessage(int n, const TDeleteRow& row) {
    AccountNumber_ = n;
    JunkRow_ = row;
    FromFile_ = true;
}

void TfrmPreview::BeginDownload() {
    // Cleared at each start so a Stop from an earlier download does not end this one.
    StopRequested_ = false;
}
void TfrmPreview::SetProgressLabel(const QString&) {}
void TfrmPreview::SetProgress(int64_t, int64_t) {}
void TfrmPreview::EndDownload() {}

void TfrmPreview::ShowMessage(std::shared_ptr<const std::string> raw,
                              const TMessageContent& content) {
    // The window shares ownership of the raw text with any other holder of the same pointer.
    RawText_ = std::move(raw);
    ReplyAddress_ = content.ReplyAddress;
    BodyText_ = content.BodyText;
    HasParts_ = content.HasParts;
}

void TfrmPreview::actSaveExecute() {}
void TfrmPreview::actPrintExecute() {}
void TfrmPreview::PrintToPdf(const QString&) {}
void TfrmPreview::actReplyExecute() {}
void TfrmPreview::actDeleteExecute() {}

void TfrmPreview::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
}
void TfrmPreview::keyPressEvent(QKeyEvent* event) {
    QMainWindow::keyPressEvent(event);
}
void TfrmPreview::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
}

} // namespace qm
