// The main window: start-up order, the frame, hiding to the tray and ending.
#include "ui/uMain.h"

#include "shell/uActions.h"
#include "shell/uHotKeys.h"

#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uOptions.h"
#include "config/uSeenCache.h"
#include "core/uIniFile.h"
#include "filtering/uAutorespond.h"
#include "filtering/uLists.h"
#include "filtering/uRulesFile.h"
#include "review/uMarking.h"
#include "ui/uAccessible.h"
#include "ui/uAccessibleButtons.h"
#include "ui/uAccountPage.h"
#include "ui/uAllowBlockPage.h"
#include "ui/uElidedLabel.h"
#include "ui/uMailHandOver.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewPage.h"
#include "ui/uStatusIcons.h"
#include "ui/uTrayIcon.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <iostream>
#include <malloc.h>

namespace qm {

TfrmPopMain::TfrmPopMain(TFolders folders, TDialogs& dialogs)
    : Host_(dialogs), Engine_(Host_, Clock_, std::move(folders)) {
    InstallAccessibleButtons(); // before the first button is made
    setWindowTitle("Quillmarsh");
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    BuildFrame();
    Host_.SetWindow(this);
    LoadDataFolder();
    ShowClientIcon();
    RegisterToolbar(ReviewPage_->MailBar(), Commands_->ToolbarCommands());
    ApplyInterfaceState();
    BuildTray();
}

void TfrmPopMain::JoinDesktopSession() {
    Tray_->JoinTray();
    RegisterHotKeys();
}

void TfrmPopMain::ApplyInterfaceState() {
    State_ = LoadInterfaceState(Engine_.Env.Folders.OptionsFile());
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        auto rect = [](const QRect& r) {
            return TScreenRect{r.left(), r.top(), r.width(), r.height()};
        };
        std::vector<TScreenRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(rect(screen->availableGeometry()));
        // The window is never smaller than its controls need, and is placed at that size, so
        // that the default place in the corner keeps it whole on the screen.
        TInterfaceState placing = State_;
        const QSize least = minimumSizeHint();
        placing.Width = std::max(placing.Width, least.width());
        placing.Height = std::max(placing.Height, least.height());
        const TScreenRect placed =
            PlaceMainWindow(placing, rect(primary->availableGeometry()), screens);
        // The user cannot make it smaller than its limits either, nor than its controls
        // need, as far as the screen it opens on has room (a scaled desktop has less).
        const QRect area = primary->availableGeometry();
        setMinimumSize(std::min(std::max(kMinWindowWidth, least.width()), area.width()),
                       std::min(std::max(kMinWindowHeight, least.height()), area.height()));
        resize(placed.Width, placed.Height);
        move(placed.Left, placed.Top);
    }
    // The designed column widths suit the designed font; until the user has widths of their
    // own, the list keeps the widths fitted to this desktop's font.
    TIniFile ini;
    const bool widthsStored =
        ini.Load(Engine_.Env.Folders.OptionsFile()) && ini.ValueExists("Position", "Column1");
    ReviewPage_->ApplyListState(State_, widthsStored);
}

TfrmPopMain::~TfrmPopMain() {
    // The scheduler's timers call into the engine: they go first. The widgets outlive the
    // engine (the base class deletes them), so none may call in while they go.
    Scheduler_.reset();
    delete Commands_; // its slots read the engine
    Commands_ = nullptr;
    ReviewPage_->blockSignals(true);
    AllowBlockPage_->Detach();
    ReviewPage_->AccountTabs()->blockSignals(true);
    Host_.SetWindow(nullptr);
}

void TfrmPopMain::LoadDataFolder() {
    // The order of start-up: options, lists, the window's stay-on-top, the accounts with
    // their seen caches and junk indexes, then the rules and the challenge settings.
    RunCommand([this] { LoadOptions(Engine_.Config); });
    RunCommand([this] { LoadLists(Engine_.Filter); });
    if (Engine_.Config.Options.OnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    RunCommand([this] { LoadAccounts(Engine_.Config); });
    Engine_.Config.FirstRun = Engine_.Config.AccountCount() == 0;
    ReviewPage_->SetAccountTabs();
    AccountPage_->Reload(0);
    for (int n = 1; n <= Engine_.Config.AccountCount(); ++n)
        ShowAccountState(n, TAccountState::Normal);
    RunCommand([this] { LoadRules(Engine_.Filter); });
    RunCommand([this] { LoadAutorespond(Engine_.Filter); });
    const std::string unreadable = Toolbars_.Load(ToolbarLayoutFile(Engine_.Env.Folders));
    if (!unreadable.empty())
        Host_.ShowError("Quillmarsh",
                        tr("The toolbar layout cannot be read:").toStdString() + " " + unreadable);
    Scheduler_ = std::make_unique<TScheduler>(Engine_, Timers_);
}

void TfrmPopMain::BuildFrame() {
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    Pages_ = new QStackedWidget(central);
    ReviewPage_ = new TReviewPage(Engine_, Pages_);
    connect(ReviewPage_, &TReviewPage::AccountChanged, this, &TfrmPopMain::tabMailChange);
    connect(ReviewPage_, &TReviewPage::CheckRequested, this, &TfrmPopMain::actCheckExecute);
    connect(ReviewPage_, &TReviewPage::CheckAllRequested, this, &TfrmPopMain::btnCheckAllClick);
    connect(ReviewPage_, &TReviewPage::ToTrayRequested, this, &TfrmPopMain::HideToTray);
    connect(ReviewPage_, &TReviewPage::EmailClientRequested, this,
            [this] { RunCommand([this] { ShortcutToEmailClient(*this); }); });
    Pages_->addWidget(ReviewPage_);
    // Ctrl+F6 and Ctrl+Shift+F6 walk the account tabs round, wherever the focus is.
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
    auto* previousTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), this);
    connect(nextTab, &QShortcut::activated, this, [this] { StepAccountTab(1); });
    connect(previousTab, &QShortcut::activated, this, [this] { StepAccountTab(-1); });
    AccountPage_ = new TAccountPage(Engine_, Host_, Pages_);
    connect(AccountPage_, &TAccountPage::AccountsChanged, this, &TfrmPopMain::AccountsChanged);
    Pages_->addWidget(Named(AccountPage_, "Account Settings"));
    AllowBlockPage_ = new TAllowBlockPage(Engine_, Host_, Pages_);
    Pages_->addWidget(Named(AllowBlockPage_, "Allow/Block"));
    layout->addWidget(Pages_, 1);

    // The page buttons: one group, exactly one pressed; screen readers meet them as the
    // page tabs they are.
    auto* column = new QWidget(central);
    SetAccessibleRole(column, QAccessible::PageTabList);
    Named(column, "Pages");
    auto* buttons = new QVBoxLayout(column);
    buttons->setContentsMargins(0, 0, 0, 0);
    PageButtons_ = new QButtonGroup(this);
    PageButtons_->setExclusive(true);
    const QString captions[] = {tr("Review Spam && Junk E-Mail"), tr("Account Settings"),
                                tr("Allow/Block")};
    for (int page = 0; page < 3; ++page) {
        auto* button = new QToolButton(column);
        SetAccessibleRole(button, QAccessible::PageTab);
        Named(button, captions[page]);
        // The long caption takes two lines, so the column of buttons stays narrow.
        button->setText(page == ReviewPage ? tr("Review Spam &&\nJunk E-Mail") : captions[page]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        button->setMinimumSize(120, 48);
        PageButtons_->addButton(button, page);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addWidget(column);
    PageButtons_->button(ReviewPage)->setChecked(true);
    // A button turned on, by a click, a key or a screen reader's toggle action, selects its
    // page; turning back the button of the page still shown (a refused leave) does nothing.
    connect(PageButtons_, &QButtonGroup::idToggled, this, [this](int page, bool checked) {
        if (checked && page != Pages_->currentIndex()) SelectPage(page);
    });
    setCentralWidget(central);

    // The status bar: the account's status, its message count and its size.
    // The status gives way to the count and the size, which show whole: a long status is
    // cut with "…" and shows whole in its tool tip.
    StatusText_ = new TElidedLabel(this);
    StatusPanels_[0] = StatusText_;
    for (int i = 1; i < 3; ++i)
        StatusPanels_[i] = new QLabel(this);
    StatusPanels_[1]->setMinimumWidth(110);
    StatusPanels_[2]->setMinimumWidth(50);
    Named(StatusPanels_[0], "Account status");
    Named(StatusPanels_[1], "Messages");
    Named(StatusPanels_[2], "Size");
    statusBar()->addWidget(StatusPanels_[0], 1);
    statusBar()->addPermanentWidget(StatusPanels_[1]);
    statusBar()->addPermanentWidget(StatusPanels_[2]);
    Progress_ = Named(new QProgressBar(this), "Progress");
    Progress_->setMaximumWidth(160);
    Progress_->hide();
    statusBar()->addPermanentWidget(Progress_);
    Commands_ = new TReviewCommands(*this, *ReviewPage_);
    Host_.SetReviewPage(ReviewPage_);
    Host_.SetCommands(Commands_);
}

void TfrmPopMain::BuildTray() {
    Tray_ = new TDesktopTray(
        Engine_, [this](const std::function<void()>& command) { RunCommand(command); }, this);
    Tray_->SetQuitHook([this] { QuitProgram(); });
    Tray_->SetNoBalloonHook(
        [this](const QString& title, const QString& text) { Host_.ShowNoticeBox(title, text); });
    Tray_->Refresh();
    Host_.SetTray(Tray_);
}

QSystemTrayIcon* TfrmPopMain::Tray() {
    return Tray_ ? Tray_->SystemIcon() : nullptr;
}

void TfrmPopMain::Start(const std::vector<std::string>& actions) {
    const TOptions& options = Engine_.Config.Options;
    if (ShownAccount() > 0) RefreshList(ShownAccount());
    // With the lock on, the window comes up only through the password prompt.
    Hidden_ = options.Minimized || options.PasswordProtect;
    if (options.Minimized) {
        HideToTray();
    } else {
        ShowMainWindow();
    }
    // A quit request may have come while the window showed a modal box: nothing more starts.
    if (Quitting_) return;
    RunCommand([this] { Scheduler_->Start(); });
    if (!actions.empty()) {
        QCoreApplication::processEvents();
        for (const std::string& action : actions)
            if (!Quitting_) PerformActionByName(action);
    }
    malloc_trim(0);
}

void TfrmPopMain::PerformActionByName(const std::string& name) {
    if (ActionHook_) {
        RunCommand([&] { ActionHook_(name); });
        return;
    }
    const int code = ActionFromName(name);
    if (code == 0) {
        std::cerr << "quillmarsh: unknown action " << name << "\n";
        return;
    }
    RunCommand([&] { PerformAction(Engine_, code); });
}

void TfrmPopMain::SelectReviewPage() {
    SelectPage(ReviewPage);
}

QAbstractButton* TfrmPopMain::PageButton(TPage page) {
    return PageButtons_->button(page);
}

int TfrmPopMain::ActivePage() const {
    return Pages_->currentIndex();
}

void TfrmPopMain::SelectPage(int page) {
    const int shown = Pages_->currentIndex();
    // Unsaved edits: the page's button stays pressed while the user is asked, and the user
    // may stay on the page (or must, when the lists could be neither saved nor read back).
    // The button clicked is drawn released now: a button draws itself again only once its
    // click is over, which the question holds up, so it would look pressed beside the other.
    if (page != shown) {
        PageButtons_->button(shown)->setChecked(true);
        PageButtons_->button(page)->update();
    }
    if (shown == AccountPage && page != AccountPage && !AccountPage_->CanLeave()) return;
    if (shown == AllowBlockPage && page != AllowBlockPage && !AllowBlockPage_->Leave()) return;
    if (page == AccountPage && shown != AccountPage) AccountPage_->Enter(ShownAccount());
    if (page == AllowBlockPage && shown != AllowBlockPage) AllowBlockPage_->ShowLists();
    Pages_->setCurrentIndex(page);
    PageButtons_->button(page)->setChecked(true);
    if (page == ReviewPage && isVisible() && !Hidden_) MarkShownAccountViewed(Engine_);
}

void TfrmPopMain::AccountsChanged(int account) {
    const int shown = account > 0 ? account : ShownAccount();
    ReviewPage_->SetAccountTabs();
    for (int n = 1; n <= Engine_.Config.AccountCount(); ++n)
        ShowAccountState(n, TAccountState::Normal);
    if (Engine_.Config.FindIdAt(shown) != kNoAccount)
        ReviewPage_->AccountTabs()->setCurrentIndex(shown - 1);
    RefreshList(ShownAccount());
    if (ShownAccount() == 0) ClearVisibleList();
    RunCommand([this] { Scheduler_->SetupTimers(); });
}

void TfrmPopMain::ShowMainWindow() {
    // The lock asks for the password before the window comes out of hiding; the window
    // stays hidden behind the prompt.
    if (Engine_.Config.Options.PasswordProtect && Hidden_) {
        const bool prompting = Lock_.OpenPrompt() != nullptr;
        if (!Lock_.Unlock(Engine_.Config.Options.Password, [this] {
                if (isVisible()) hide();
            })) {
            // Without a tray to hold its icon, a refused prompt would leave a program nobody
            // can reach: it ends instead (a second start asks again).
            if (!prompting && Tray_->Joined() && !Tray() && !Quitting_) QuitProgram();
            return;
        }
    }
    Hidden_ = false;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (ActivePage() == ReviewPage) MarkShownAccountViewed(Engine_);
    if (Engine_.Config.FirstRun && !WelcomeShown_) {
        // Once per showing of the window: a second show request while the dialog is open
        // only brings the window forward.
        WelcomeShown_ = true;
        ShowWelcome();
        WelcomeShown_ = false;
    }
}

void TfrmPopMain::ShowWelcome() {
    SelectPage(AccountPage);
    // Either choice sets the accounts up on the account page until the set-up wizards exist.
    if (!Host_.Dialogs().AskWelcome(this)) SelectPage(ReviewPage);
}

void TfrmPopMain::HideToTray() {
    if (!Tray()) {
        // Hiding without a tray would leave the user no way back: keep the window, and say
        // why once.
        Hidden_ = false;
        if (!isVisible()) show();
        if (!NoTrayNoticeGiven_) {
            NoTrayNoticeGiven_ = true;
            Host_.ShowInformation(
                tr("No system tray is available on this desktop, so Quillmarsh keeps its "
                   "window open instead of hiding in the tray.")
                    .toStdString());
        }
        return;
    }
    Hidden_ = true;
    if (Engine_.Config.Options.MinimizeTray)
        hide();
    else
        showMinimized();
}

void TfrmPopMain::QuitProgram() {
    if (Quitting_ || QuitPending_) return;
    QuitPending_ = true;
    QuitClock_.start();
    QuitLimit_.Arm(kQuitLimitMs);
    // Nothing may wait for an answer now: the boxes that are open are cancelled, and what
    // the running operation still reports goes to standard error.
    Host_.SetEnding(true);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    // Ending inside a running check or deletion would cut it off mid-way: stop it and end
    // once it has unwound.
    if (!Engine_.Env.Run.Idle()) StopChecking(Engine_.Config);
    FinishQuit();
}

void TfrmPopMain::FinishQuit() {
    if (Quitting_) return;
    if (!Engine_.Env.Run.Idle()) {
        // An operation that has not ended at its next step since the stop is ended from
        // its event pump.
        if (QuitClock_.elapsed() >= kQuitAbortMs) Host_.AbortOperations();
        QTimer::singleShot(100, this, &TfrmPopMain::FinishQuit);
        return;
    }
    Quitting_ = true;
    Host_.SetEnding(false); // a failure to save is still shown
    SaveState();
    QCoreApplication::quit();
}

void TfrmPopMain::SaveState() {
    // The interface state first; when it cannot be written, the box says why and the seen
    // caches are saved all the same.
    State_.Left = x();
    State_.Top = y();
    State_.Width = width();
    State_.Height = height();
    ReviewPage_->ReadListState(State_);
    // Each part is tried whatever became of the others. What failed is said once, in one
    // box; at a signal or the session's end, where nobody may answer a box, only on stderr.
    std::string failures;
    auto attempt = [&failures](const std::function<void()>& save) {
        try {
            save();
        } catch (const std::exception& error) {
            failures += std::string(failures.empty() ? "" : "\n") + error.what();
        }
    };
    attempt([this] { SaveInterfaceState(Engine_.Env.Folders.OptionsFile(), State_); });
    attempt([this] { Toolbars_.SaveAtExit(); });
    attempt([this] { SaveViewed(Engine_.Config); });
    if (failures.empty()) return;
    std::cerr << "quillmarsh: " << failures << "\n";
    if (!SystemEnding_) Host_.ShowError("Quillmarsh", failures);
}

void TfrmPopMain::RegisterToolbar(QToolBar* bar, QList<QAction*> available) {
    Toolbars_.Register(bar, std::move(available));
}

void TfrmPopMain::CustomizeToolbar(QToolBar* bar) {
    Toolbars_.Customize(bar, this);
}

void TfrmPopMain::SessionEnding() {
    SystemEnding_ = true;
    SaveState();
}

void TfrmPopMain::Terminate() {
    SystemEnding_ = true;
    QuitProgram();
}

void TfrmPopMain::closeEvent(QCloseEvent* event) {
    if (!Quitting_ && !SystemEnding_ && Engine_.Config.Options.CloseMinimize && Tray()) {
        HideToTray();
        event->ignore();
        return;
    }
    if (!Quitting_) {
        event->ignore();
        QuitProgram();
        return;
    }
    event->accept();
}

void TfrmPopMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !Hidden_ && Tray() &&
        Engine_.Config.Options.MinimizeTray) {
        // Minimizing hides to the tray; deferred, since hiding inside the state change
        // confuses some window managers.
        QTimer::singleShot(0, this, &TfrmPopMain::HideToTray);
    }
}

int TfrmPopMain::ShownAccount() const {
    return ReviewPage_->ShownAccount();
}

void TfrmPopMain::ClearVisibleList() {
    ReviewPage_->Fill(nullptr);
}

void TfrmPopMain::RefreshList(int n) {
    const TAccountItem* found = Engine_.Config.Accounts.Find(Engine_.Config.FindIdAt(n));
    if (!found) return;
    ShowAccountState(n, TAccountState::Normal);
    const TAccountItem& account = *found;
    ReviewPage_->Fill(&account);
    StatusText_->SetFullText(" " + QString::fromStdString(account.Status));
    StatusPanels_[1]->setText(
        QString::fromStdString(MessageCountText(account, Engine_.Config.Options)));
    StatusPanels_[2]->setText(QString::number(account.TotalSize) + " KB");
    if (Commands_) Commands_->UpdateEnabling(); // the spam held may have changed
    // A list the user has on screen counts as seen (its rows stay bold until the next fill).
    if (isVisible() && !Hidden_ && ActivePage() == ReviewPage)
        MarkAccountViewed(Engine_.Config, account.Id);
}

void TfrmPopMain::ShowAccountState(int n, TAccountState state) {
    if (Engine_.Config.FindIdAt(n) == kNoAccount) return;
    ReviewPage_->ShowAccountState(n, state == TAccountState::Checking);
    if (Tray_) Tray_->ShowAccountState(n, state);
}

void TfrmPopMain::ShowProgress(bool visible) {
    Progress_->setVisible(visible);
}

void TfrmPopMain::SetProgressMax(int64_t max) {
    // The bar counts in int; a larger total is shown scaled.
    Progress_->setMaximum(static_cast<int>(std::min<int64_t>(max, INT32_MAX)));
}

void TfrmPopMain::SetProgressPosition(int64_t position) {
    Progress_->setValue(static_cast<int>(std::min<int64_t>(position, Progress_->maximum())));
}

void TfrmPopMain::ShowStatusMessage(const QString& text) {
    statusBar()->showMessage(text, 15000);
}

void TfrmPopMain::tabMailChange(int previous, int current) {
    // Leaving a tab brings its state up to date; the new one shows its list.
    ShowAccountState(previous, TAccountState::Normal);
    RefreshList(current);
}

void TfrmPopMain::StepAccountTab(int step) {
    if (ActivePage() == ReviewPage || ActivePage() == AccountPage)
        ReviewPage_->StepAccountTab(step);
}

void TfrmPopMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmPopMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    SendFiles(paths);
}

void TfrmPopMain::RegisterHotKeys() {
    if (!HotKeys_)
        HotKeys_ = std::make_unique<TGlobalHotKeys>(
            [this](int id) {
                RunCommand([this, id] {
                    PerformAction(Engine_, HotKeyActionCode(Engine_.Config.Options, id));
                });
            },
            [this](const std::string& text) {
                std::cerr << "quillmarsh: " << text << "\n";
                Host_.ShowBalloon("Hot-Keys", text, 15, TBalloonIcon::Warning);
            });
    HotKeys_->Register(Engine_.Config.Options);
}

void TfrmPopMain::SendFiles(const QStringList& paths) {
    std::vector<std::string> files;
    for (const QString& path : paths)
        files.push_back(path.toStdString());
    TMailHandOver(Engine_, Host_).SendFiles(files);
}

void TfrmPopMain::ShowClientIcon() {
    ReviewPage_->EmailClientButton()->setIcon(TMailHandOver(Engine_, Host_).ClientIcon(kNoAccount));
}

void TfrmPopMain::actCheckExecute() {
    Commands_->actCheckExecute();
}

void TfrmPopMain::btnCheckAllClick() {
    RunCommand([this] { CheckAll(Engine_); });
}

void TfrmPopMain::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        Host_.ShowError("Quillmarsh", error.what());
    }
}

} // namespace qm
