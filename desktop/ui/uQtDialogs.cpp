// The program's dialogs shown with Qt.
#include "ui/uQtDialogs.h"

#include "platform/uSound.h"
#include "ui/uAccessible.h"
#include "ui/uTrayIcon.h"
#include "ui/uWelcome.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qm {

// Defined here, where TSoundPlayer is a complete type, as the std::unique_ptr member needs.
TQtDialogs::TQtDialogs() = default;

// The notice has no parent, so Qt deletes it only on close; a notice already closed has nulled the
// QPointer, and deleting null does nothing.
TQtDialogs::~TQtDialogs() {
    delete Notice_.data();
}

// The boxes have no parent: they are centred on the screen and show while the window is in
// the tray.
void TQtDialogs::ShowError(const QString& caption, const QString& text) {
    // exec blocks until OK is pressed; the box is destroyed on return.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

void TQtDialogs::ShowInformation(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.exec();
}

void TQtDialogs::ShowConnectionError(const QString& text) {
    // The caption and a bold headline both read "Connection Error"; the text moves to the
    // informative text below the headline.
    QMessageBox box(QMessageBox::Warning, QObject::tr("Connection Error"), text, QMessageBox::Ok);
    box.setText("<b>" + QObject::tr("Connection Error") + "</b>");
    box.setInformativeText(text);
    box.exec();
}

// Closing the previous notice deletes it (WA_DeleteOnClose), so at most one notice is open at a
// time.
void TQtDialogs::ShowNotice(const QString& title, const QString& text) {
    // On top of the other windows, and the program goes on.
    if (Notice_) Notice_->close();
    // Owned here until it is closed or this object is destroyed.
    Notice_ = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
    Notice_->setAttribute(Qt::WA_DeleteOnClose);
    Notice_->setWindowFlag(Qt::WindowStaysOnTopHint);
    Notice_->setWindowModality(Qt::NonModal);
    // show rather than exec: the call returns at once and the caller goes on.
    Notice_->show();
}

// A modal dialog, 450 by 250 to start; the layout, view and buttons are children of the dialog and
// are destroyed with it on return.
void TQtDialogs::ShowText(QWidget* parent, const QString& caption, const QString& text) {
    QDialog window(parent);
    window.setWindowTitle(caption);
    window.resize(450, 250);
    auto* layout = new QVBoxLayout(&window);
    auto* view = Named(new QPlainTextEdit(&window), caption);
    view->setReadOnly(true);
    // The caller's text is copied and its "\r\n" line ends become "\n".
    view->setPlainText(QString(text).replace("\r\n", "\n"));
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &window);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    layout->addWidget(buttons);
    window.exec();
}

// defaultYes picks the button that Enter presses; only Yes returns true.
bool TQtDialogs::AskYesNo(const QString& caption, const QString& text, bool defaultYes) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Yes is the default; any result other than Yes or No counts as Cancel.
TDialogs::TAnswer TQtDialogs::AskYesNoCancel(QWidget* parent, const QString& caption,
                                             const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel;
    }
}

bool TQtDialogs::AskWelcome(QWidget* parent) {
    TfrmWelcome welcome(parent);
    return welcome.exec() == QDialog::Accepted;
}

// The filters are joined with ";;", the separator QFileDialog expects; the proposed name is
// preselected inside folder. Cancelling, or accepting with no file, returns an empty string.
QString TQtDialogs::AskSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& proposedName, const QStringList& filters,
                                    const QString& defaultSuffix) {
    // The desktop's own dialog where the platform offers one (Qt's otherwise).
    QFileDialog dialog(parent, caption, folder, filters.join(";;"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
    if (!proposedName.isEmpty()) dialog.selectFile(QDir(folder).filePath(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString TQtDialogs::AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) {
    // Qt's static dialog, which returns an empty string when cancelled.
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString TQtDialogs::AskFolder(QWidget* parent, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

void TQtDialogs::ShowBalloon(TDesktopTray& tray, const std::string& title, const std::string& text,
                             int seconds, TBalloonIcon icon) {
    tray.ShowBalloon(title, text, seconds, icon);
}

// The player is made with the first sound and kept; each call replaces its report callback, so
// problems go to the latest caller's report.
void TQtDialogs::PlaySound(const QString& path, const std::function<void(const QString&)>& report) {
    if (!Sound_) Sound_ = std::make_unique<TSoundPlayer>();
    Sound_->SetReport(report);
    Sound_->Play(path);
}

} // namespace qm
