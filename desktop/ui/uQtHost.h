// The engine's host in the desktop program: boxes and questions through the dialogs, balloons
// through the tray, the list, tabs and progress of the main window, the wait cursor and the
// event pump.
#pragma once

#include "core/uHost.h"

#include "ui/uDialogs.h"
#include "ui/uInfoWindow.h"

#include <QPointer>
#include <QStringList>

#include <string>
#include <vector>

namespace qm {

class TDesktopTray;
class TfrmPopMain;
class TReviewCommands;
class TReviewPage;

class TQtHost : public THost {
public:
    // Every box, question, file dialog, notice and sound goes through dialogs.
    explicit TQtHost(TDialogs& dialogs) : Dialogs_(dialogs) {}
    ~TQtHost() override;

    TDialogs& Dialogs() { return Dialogs_; }
    void SetWindow(TfrmPopMain* window) { Window_ = window; }
    // The parts of the window that show what the engine asks, each called directly: the
    // review page (its list and tabs), its commands (their enabling) and the tray icon.
    void SetReviewPage(TReviewPage* page);
    void SetCommands(TReviewCommands* commands);
    void SetTray(TDesktopTray* tray);
    // Ending: no box opens (what a box would say goes to standard error; a question is
    // answered No, a save dialog cancelled), so that nothing holds the end.
    void SetEnding(bool ending) { Ending_ = ending; }
    // From now on, the event pump throws the running operation out (as Stop does, but
    // without waiting for its next step); for an end that must not wait any longer.
    void AbortOperations() { Aborting_ = true; }

    void ShowError(const std::string& caption, const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    // An information box with a caption of its own.
    void ShowInformation(const std::string& caption, const std::string& text);
    bool AskYesNo(const std::string& text) override;
    // A Yes/No question with a caption of its own.
    bool AskQuestion(const std::string& caption, const std::string& text);
    // The desktop's save dialog proposing the file name proposedName with the filters given
    // ("Text File (*.txt)", ...), asking before it overwrites a file. It opens in the folder
    // of the last file saved in this run, else in the user's documents folder. Returns the
    // chosen path, or empty when cancelled.
    std::string AskSaveFileName(QWidget* parent, const std::string& caption,
                                const std::string& proposedName, const QStringList& filters,
                                const std::string& defaultSuffix = "");
    // The folder the next save dialog opens in.
    QString SaveFolder() const;
    void ShowBalloon(const std::string& title, const std::string& text, int seconds,
                     TBalloonIcon icon) override;
    void ShowConnectionErrorDialog() override;
    void ShowMailInfo(bool automatic) override;
    void CloseMailInfo() override;
    // The mail information window while it is open, else null.
    TfrmInfo* MailInfoWindow() const { return Info_; }
    bool WindowVisible() const override;
    void ShowMainWindow() override;
    void SelectReviewPage() override;
    void HideToTray() override;

    int ShownAccount() const override;
    void ClearVisibleList() override;
    void RefreshList(int account) override;
    void ShowAccountState(int account, TAccountState state) override;
    void RefreshAccountTab(int account) override;
    // The review commands' enabling follows the run state.
    void RunStateChanged(const TRunState& run) noexcept override;
    void ShowProgress(bool visible) override;
    void SetProgressMax(int64_t max) override;
    void SetProgressPosition(int64_t position) override;
    void SetWaitCursor(bool wait) override;
    void ProcessEvents() override;
    int TextWidth(const std::string& text) const override;

    // A notice where the desktop shows no balloons.
    void ShowNoticeBox(const QString& title, const QString& text);

    void PlaySoundFile(const std::string& path) override;
    void RefreshTray() override;
    void PopUpTrayMenu() override;
    bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder) override;
    bool OpenDocument(const std::string& target) override;
    bool IsOnline() override;
    void RunEmailClient() override;
    void NewEmailMessage() override;

private:
    void RememberSaveFolder(const std::string& chosen);
    // True when the program is ending: the box's text went to standard error instead.
    bool Ended(const std::string& caption, const std::string& text) const;

    TDialogs& Dialogs_;
    TfrmPopMain* Window_ = nullptr;
    QPointer<TReviewPage> Review_;
    QPointer<TReviewCommands> Commands_;
    QPointer<TDesktopTray> Tray_;
    bool Ending_ = false;
    bool Aborting_ = false;
    bool WaitCursorShown_ = false;
    QString LastSaveFolder_; // the folder of the last file saved in this run
    QPointer<TfrmInfo> Info_;
};

} // namespace qm
