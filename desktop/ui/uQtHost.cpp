// The desktop program's host: what the engine asks of the screen, shown with Qt.
#include "ui/uQtHost.h"

#include "checking/uServerDeletion.h"
#include "core/uDefaultRoute.h"
#include "notify/uMailInfo.h"
#include "ui/uInfoWindow.h"
#include "ui/uMailHandOver.h"
#include "ui/uMain.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewPage.h"
#include "ui/uTrayIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <iostream>

namespace qm {
namespace {

// The caption used when a caller gives an empty one, in boxes and in the standard error lines.
const char* const kProductName = "Quillmarsh";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void TQtHost::SetReviewPage(TReviewPage* page) {
    Review_ = page;
}

void TQtHost::SetCommands(TReviewCommands* commands) {
    Commands_ = commands;
}

void TQtHost::SetTray(TDesktopTray* tray) {
    Tray_ = tray;
}

// While ending, writes "quillmarsh: caption: text" to standard error, with the product name for an
// empty caption, and returns true so the caller opens no box.
bool TQtHost::Ended(const std::string& caption, const std::string& text) const {
    if (!Ending_) return false;
    std::cerr << "quillmarsh: " << (caption.empty() ? kProductName : caption) << ": " << text
              << "\n";
    return true;
}

// An empty caption becomes the product name.
void TQtHost::ShowError(const std::string& caption, const std::string& text) {
    if (Ended(caption, text)) return;
    Dialogs_.ShowError(Q(caption.empty() ? kProductName : caption), Q(text));
}

void TQtHost::ShowInformation(const std::string& text) {
    ShowInformation(kProductName, text);
}

void TQtHost::ShowInformation(const std::string& caption, const std::string& text) {
    if (Ended(caption, text)) return;
    Dialogs_.ShowInformation(Q(caption), Q(text));
}

// No is the default button. While ending, the question is logged with "(answered No)" and answered
// No.
bool TQtHost::AskYesNo(const std::string& text) {
    if (Ended(kProductName, text + " (answered No)")) return false;
    return Dialogs_.AskYesNo(kProductName, Q(text), false);
}

bool TQtHost::AskQuestion(const std::string& caption, const std::string& text) {
    if (Ended(caption, text + " (answered No)")) return false;
    // Unlike AskYesNo, Yes is the default button here, though the answer while ending is still No.
    return Dialogs_.AskYesNo(Q(caption), Q(text), true);
}

// The remembered folder is used only while it still exists as a folder; next the documents folder
// when Qt knows one that exists, else the home folder.
QString TQtHost::SaveFolder() const {
    if (!LastSaveFolder_.isEmpty() && QFileInfo(LastSaveFolder_).isDir()) return LastSaveFolder_;
    // Never the process's working folder: the user's documents, else the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

// Keeps the folder of the chosen file, e.g. "/home/u/mail/a.txt" gives "/home/u/mail"; an empty
// (cancelled) choice keeps the folder from before.
void TQtHost::RememberSaveFolder(const std::string& chosen) {
    if (!chosen.empty()) LastSaveFolder_ = QFileInfo(Q(chosen)).absolutePath();
}

std::string TQtHost::AskSaveFileName(QWidget* parent, const std::string& caption,
                                     const std::string& proposedName, const QStringList& filters,
                                     const std::string& defaultSuffix) {
    // While ending, no dialog: empty, as if cancelled, and the remembered folder stays.
    if (Ending_) return {};
    const std::string chosen = Dialogs_
                                   .AskSaveFileName(parent, Q(caption), SaveFolder(),
                                                    Q(proposedName), filters, Q(defaultSuffix))
                                   .toStdString();
    RememberSaveFolder(chosen);
    return chosen;
}

void TQtHost::ShowBalloon(const std::string& title, const std::string& text, int seconds,
                          TBalloonIcon icon) {
    // With no tray set, the balloon is dropped.
    if (Tray_) Dialogs_.ShowBalloon(*Tray_, title, text, seconds, icon);
}

void TQtHost::ShowNoticeBox(const QString& title, const QString& text) {
    // Where the desktop shows no balloons: the status bar, and a notice that does not block
    // the program, on top of the other windows; a new notice replaces the last.
    if (!Window_) return;
    Window_->ShowStatusMessage(title + ": " + text);
    // Only a visible window is raised; a window hidden in the tray stays hidden.
    if (Window_->isVisible()) Window_->raise();
    Dialogs_.ShowNotice(title, text);
}

void TQtHost::ShowConnectionErrorDialog() {
    const std::string text =
        "You are getting this support window for one of the following reasons:\n\n"
        "1. You are not connected to the Internet at this time.\n"
        "2. You have entered incorrect information as your account settings. Please, click "
        "the Account Settings button to your right and verify your settings are correct.\n"
        "3. If step 1&2 are correct please call your ISP to make sure you have the right "
        "account information and they are not having server trouble";
    // While ending, the fixed text goes to standard error instead.
    if (Ended("Connection Error", text)) return;
    Dialogs_.ShowConnectionError(Q(text));
}

// A window closed before has nulled Info_, and deleting null does nothing.
TQtHost::~TQtHost() {
    // An information window still open at the end goes with the engine it shows.
    delete Info_.data();
}

// Nothing happens without a window or with no accounts. With AdvInfo off, a 30-second balloon
// gives the text; with it on, one information window is made on first use and refilled on later
// calls.
void TQtHost::ShowMailInfo(bool skipEmpty) {
    if (!Window_) return;
    TEngine& engine = Window_->Engine();
    if (engine.Config.AccountCount() == 0) return;
    if (!engine.Config.Options.AdvInfo) {
        ShowBalloon("Mail Info", MailInfoBalloonText(engine.Config, skipEmpty), 30,
                    TBalloonIcon::Info);
        return;
    }
    // An open window is refilled where it is.
    if (!Info_) Info_ = new TfrmInfo(engine, Window_->InterfaceState());
    Info_->Fill(skipEmpty);
    QSystemTrayIcon* tray = Window_->Tray();
    // The tray icon's place is passed only while the icon is visible; otherwise an empty QRect.
    Info_->Present(tray && tray->isVisible() ? tray->geometry() : QRect());
}

void TQtHost::CloseMailInfo() {
    if (Info_) Info_->close();
}

bool TQtHost::WindowVisible() const {
    return Window_ && !Window_->Hidden();
}

void TQtHost::ShowMainWindow() {
    if (Window_) Window_->ShowMainWindow();
}

void TQtHost::SelectReviewPage() {
    if (Window_) Window_->SelectReviewPage();
}

void TQtHost::HideToTray() {
    if (Window_) Window_->HideToTray();
}

// 0 while no review page is set.
int TQtHost::ShownAccount() const {
    return Review_ ? Review_->ShownAccount() : 0;
}

void TQtHost::ClearVisibleList() {
    // Filling with null empties the visible list.
    if (Review_) Review_->Fill(nullptr);
}

void TQtHost::RefreshList(int account) {
    if (Window_) Window_->RefreshList(account);
}

void TQtHost::ShowAccountState(int account, TAccountState state) {
    // An index that maps to no account is ignored. The review page learns only whether the account
    // is checking; the tray gets the full state.
    if (!Window_ || Window_->Engine().Config.FindIdAt(account) == kNoAccount) return;
    if (Review_) Review_->ShowAccountState(account, state == TAccountState::Checking);
    if (Tray_) Tray_->ShowAccountState(account, state);
}

// The same as showing the state Normal.
void TQtHost::RefreshAccountTab(int account) {
    ShowAccountState(account, TAccountState::Normal);
}

void TQtHost::RunStateChanged(const TRunState&) noexcept {
    // The enabling reads the run state itself; what fails in it leaves the commands as they
    // were rather than ending the run that told of its change.
    try {
        // Commands_ is a QPointer, so commands already destroyed are skipped.
        if (Commands_) Commands_->UpdateEnabling();
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh: " << error.what() << "\n";
    }
}

void TQtHost::ShowProgress(bool visible) {
    if (Window_) Window_->ShowProgress(visible);
}

void TQtHost::SetProgressMax(int64_t max) {
    if (Window_) Window_->SetProgressMax(max);
}

void TQtHost::SetProgressPosition(int64_t position) {
    if (Window_) Window_->SetProgressPosition(position);
}

void TQtHost::SetWaitCursor(bool wait) {
    // One override at most, whatever the nesting of the operations that ask for it.
    if (wait == WaitCursorShown_ || !qApp) return;
    WaitCursorShown_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TQtHost::ProcessEvents() {
    // While aborting, events are no longer pumped.
    if (!Aborting_) QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Only a running operation is thrown out: its callers end it as a lost connection.
    if (Aborting_ && Window_ && !Window_->Engine().Env.Run.Idle()) throw EUserAborted();
}

int TQtHost::TextWidth(const std::string& text) const {
    // The width in pixels of text in the application's default font.
    return QFontMetrics(QApplication::font()).horizontalAdvance(Q(text));
}

void TQtHost::PlaySoundFile(const std::string& path) {
    // Each problem goes to standard error and, while a window is set, to its status line.
    Dialogs_.PlaySound(Q(path), [this](const QString& problem) {
        std::cerr << "quillmarsh: " << problem.toStdString() << "\n";
        if (Window_) Window_->ShowStatusMessage(problem);
    });
}

void TQtHost::RefreshTray() {
    if (Tray_) Tray_->Refresh();
}

void TQtHost::PopUpTrayMenu() {
    if (Tray_) Tray_->PopUpMenu();
}

bool TQtHost::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << Q(argument);
    // Started directly, never through a shell.
    return QProcess::startDetached(Q(program), list, Q(folder));
}

bool TQtHost::OpenDocument(const std::string& target) {
    QString text = Q(target);
    QUrl url = QFileInfo::exists(text) ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text);
    return QDesktopServices::openUrl(url);
}

void TQtHost::RunEmailClient() {
    if (Window_) ShortcutToEmailClient(*Window_);
}

void TQtHost::NewEmailMessage() {
    if (!Window_) return;
    // The window hides to the tray only when ComposeMail reports success.
    if (TMailHandOver(Window_->Engine(), *this).ComposeMail("", "", "")) Window_->HideToTray();
}

bool TQtHost::IsOnline() {
    return HasDefaultRoute();
}

} // namespace qm
