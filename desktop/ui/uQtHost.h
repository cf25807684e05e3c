// The engine's host in the desktop program: boxes and questions, balloons through the tray,
// the list, tabs and progress of the main window, the wait cursor and the event pump.
#pragma once

#include "core/uHost.h"
#include "platform/uSound.h"

#include "ui/uInfoWindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TfrmPopMain;

class TQtHost : public THost {
public:
    // Boxes shown while unattended, for tests: their kind and text.
    struct TBox {
        std::string Kind; // "error", "information", "question", "connection", "balloon"
        std::string Caption;
        std::string Text;
    };

    ~TQtHost() override;

    void SetWindow(TfrmPopMain* window) { Window_ = window; }
    // Unattended: no box opens; each is recorded in Boxes, and questions take the next of
    // NextAnswers (No when none is left). Tests run this way.
    void SetUnattended(bool unattended) { Unattended_ = unattended; }
    // Ending: no box opens (what a box would say goes to standard error; a question is
    // answered No, a save dialog cancelled), so that nothing holds the end.
    void SetEnding(bool ending) { Ending_ = ending; }
    // From now on, the event pump throws the running operation out (as Stop does, but
    // without waiting for its next step); for an end that must not wait any longer.
    void AbortOperations() { Aborting_ = true; }
    std::deque<bool> NextAnswers;
    // Unattended: the file names the save dialogs return, in turn (cancelled when none is left).
    std::deque<std::string> NextSaveFileNames;
    // Unattended: the folder each save dialog opened in, in turn.
    std::vector<std::string> SaveDialogFolders;
    std::vector<TBox> Boxes;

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
    // chosen path, or empty when cancelled. Unattended: recorded as a "save" box whose text is
    // the proposed name (its folder goes to SaveDialogFolders), and answered from
    // NextSaveFileNames.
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
    void RefreshToolbarState() override;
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
    bool Record(const char* kind, const std::string& caption, const std::string& text);
    void RememberSaveFolder(const std::string& chosen);
    // True when the program is ending: the box's text went to standard error instead.
    bool Ended(const std::string& caption, const std::string& text) const;

    TfrmPopMain* Window_ = nullptr;
    bool Unattended_ = false;
    bool Ending_ = false;
    bool Aborting_ = false;
    bool WaitCursorShown_ = false;
    QString LastSaveFolder_; // the folder of the last file saved in this run
    QPointer<TfrmInfo> Info_;
    std::unique_ptr<TSoundPlayer> Sound_; // made with the first sound
    QPointer<QMessageBox> NoticeBox_;     // the notice shown where there are no balloons
};

} // namespace qm
