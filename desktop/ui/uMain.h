// The main window: the frame with its page buttons and pages, the status bar and the tray
// icon; it owns the engine and shows what the engine asks of its host.
#pragma once

#include "checking/uEngine.h"
#include "checking/uScheduler.h"
#include "config/uInterfaceState.h"
#include "platform/uEndLimit.h"
#include "platform/uGlobalHotKeys.h"
#include "platform/uQtTimers.h"
#include "ui/uPasswordPrompt.h"
#include "ui/uQtHost.h"
#include "ui/uToolbarCustomizer.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolBar;
class QSystemTrayIcon;

namespace qm {

class TAllowBlockPage;
class TReviewCommands;
class TAccountPage;
class TDesktopTray;
class TElidedLabel;
class TReviewPage;

class TfrmPopMain : public QMainWindow {
    Q_OBJECT
public:
    enum TPage { ReviewPage = 0, AccountPage = 1, AllowBlockPage = 2 };

    // Loads the data folder's files in the start-up order; every box, question and file
    // dialog goes through dialogs.
    TfrmPopMain(TFolders folders, TDialogs& dialogs);
    ~TfrmPopMain() override;

    // The program joins the desktop's session: its icon goes into the tray (or as soon as a
    // tray appears) and the options' hot keys are grabbed. A window that never joins (in a
    // test) takes nothing from the desktop.
    void JoinDesktopSession();

    // The end of start-up: shows the window or hides it to the tray, starts the check at
    // start-up and the check timers, then performs the command line's actions.
    void Start(const std::vector<std::string>& actions);

    // Where command actions go, by name (from the command line or a second copy).
    void SetActionHook(std::function<void(const std::string&)> hook) {
        ActionHook_ = std::move(hook);
    }
    // Without a hook the engine performs the action; an unknown name is reported.
    void PerformActionByName(const std::string& name);
    void SelectReviewPage();

    TEngine& Engine() { return Engine_; }
    TQtHost& Host() { return Host_; }
    // The window layouts kept between runs (the information window keeps its own here).
    TInterfaceState& InterfaceState() { return State_; }
    TReviewPage& Review() { return *ReviewPage_; }
    TAllowBlockPage& AllowBlock() { return *AllowBlockPage_; }
    TReviewCommands& Commands() { return *Commands_; }
    TAccountPage& Accounts() { return *AccountPage_; }
    // The icon in the desktop's tray, null when there is none.
    QSystemTrayIcon* Tray();
    TDesktopTray& TrayIcon() { return *Tray_; }
    QLabel* StatusPanel(int i) { return StatusPanels_[i]; }
    QAbstractButton* PageButton(TPage page);
    int ActivePage() const;

    bool Hidden() const { return Hidden_; }
    TPasswordLock& Lock() { return Lock_; }
    void ShowMainWindow();
    void HideToTray();
    // Saves the state that survives the run and ends the program, within a bound whatever
    // runs or is open: open dialogs are cancelled and no new box opens; a running check or
    // deletion is stopped, and one still running after kQuitAbortMs is thrown out of its next
    // event pump; the program then saves and ends. Should anything still hold it at
    // kQuitLimitMs (a wait that pumps no events), the process ends without saving.
    void QuitProgram();
    static constexpr int kQuitAbortMs = 3000;
    static constexpr int kQuitLimitMs = 20000;
    // What is written at every end: the seen caches.
    void SaveState();
    // The desktop session ends: save now, and let the window close.
    void SessionEnding();
    // A termination signal: quit as QuitProgram does, with no box that waits for an answer.
    void Terminate();

    // The host's side in the window.
    int ShownAccount() const;
    void ClearVisibleList();
    void RefreshList(int account);
    void ShowAccountState(int account, TAccountState state);
    void ShowProgress(bool visible);
    void SetProgressMax(int64_t max);
    void SetProgressPosition(int64_t position);
    void ShowStatusMessage(const QString& text);

    // Grabs the options' hot keys anew (at start-up and after the options are saved).
    void RegisterHotKeys();
    // A toolbar the user may customise (named by its object name) with the commands it may
    // show; its stored layout is applied now.
    void RegisterToolbar(QToolBar* bar, QList<QAction*> available);
    // "&Customize...": the dialog for a registered toolbar; the layouts are then written at exit.
    void CustomizeToolbar(QToolBar* bar);
    TToolbarCustomizer& Toolbars() { return Toolbars_; }

    // Hands files to the mail program's compose window as attachments.
    void SendFiles(const QStringList& paths);
    // The global mail client's icon on the buttons that start it (after the options are read).
    void ShowClientIcon();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void LoadDataFolder();
    void BuildFrame();
    void BuildTray();
    void SelectPage(int page);
    // The account page saved, added, deleted or moved accounts: the review tabs and the
    // timers follow; account (0: the one shown) is shown on the review page.
    void AccountsChanged(int account);
    // A first run: the welcome dialog on the account page.
    void ShowWelcome();
    void tabMailChange(int previous, int current);
    // The next (1) or previous (-1) account tab, round from the last to the first.
    void StepAccountTab(int step);
    void actCheckExecute();
    void btnCheckAllClick();
    // Runs a user's command: what it throws is shown, never passed into Qt's event loop.
    void RunCommand(const std::function<void()>& command);
    // The rest of a quit request: waits for the running operation to unwind, then saves
    // and ends.
    void FinishQuit();

    // Declared in this order: the engine talks to the host, the scheduler to both.
    TQtHost Host_;
    TSystemClock Clock_;
    TEngine Engine_;
    TQtTimerService Timers_;
    std::unique_ptr<TScheduler> Scheduler_;

    // The window's place, the list's columns and sort, and what the later pages keep.
    TInterfaceState State_;
    TPasswordLock Lock_;
    TToolbarCustomizer Toolbars_;
    void ApplyInterfaceState();
    bool Hidden_ = false;
    bool SystemEnding_ = false;
    bool Quitting_ = false;
    bool QuitPending_ = false;
    QElapsedTimer QuitClock_;
    TEndLimit QuitLimit_;
    bool NoTrayNoticeGiven_ = false;
    bool WelcomeShown_ = false;
    std::function<void(const std::string&)> ActionHook_;

    QStackedWidget* Pages_ = nullptr;
    QButtonGroup* PageButtons_ = nullptr;
    TReviewPage* ReviewPage_ = nullptr;
    TAllowBlockPage* AllowBlockPage_ = nullptr;
    TReviewCommands* Commands_ = nullptr;
    TAccountPage* AccountPage_ = nullptr;
    QLabel* StatusPanels_[3] = {nullptr, nullptr, nullptr};
    TElidedLabel* StatusText_ = nullptr; // the first panel
    QProgressBar* Progress_ = nullptr;
    TDesktopTray* Tray_ = nullptr;
    // Last: its keys are released before anything else goes.
    std::unique_ptr<TGlobalHotKeys> HotKeys_;
};

} // namespace qm
