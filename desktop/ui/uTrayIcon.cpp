// The tray icon: draws the engine's tray view, cycles its images on a timer, and hands the
// icon's clicks and menu entries to the engine's command actions.
#include "ui/uTrayIcon.h"

#include "notify/uBalloon.h"
#include "notify/uTrayMenu.h"
#include "shell/uActions.h"
#include "ui/uTrayPainter.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <iostream>

namespace qm {
namespace {

// The command action a menu entry gives; the window's own entries have none.
int ActionOf(TTrayCommand command) {
    // Menu commands become TAction values, as ints, for PerformAction. Quit and AdvancedSettings
    // are handled through hooks in RebuildMenu, so they, like None, map to Nothing.
    switch (command) {
    case TTrayCommand::ShowMessages:
        return static_cast<int>(TAction::Show);
    case TTrayCommand::CheckAll:
        return static_cast<int>(TAction::CheckAll);
    case TTrayCommand::NewMessage:
        return static_cast<int>(TAction::NewMessage);
    case TTrayCommand::RunEmailClient:
        return static_cast<int>(TAction::RunClient);
    case TTrayCommand::AutoCheck:
        return static_cast<int>(TAction::AutoCheck);
    case TTrayCommand::SuspendSound:
        return static_cast<int>(TAction::Sound);
    case TTrayCommand::None:
    case TTrayCommand::AdvancedSettings:
    case TTrayCommand::Quit:
        break;
    }
    return static_cast<int>(TAction::Nothing);
}

bool ShiftHeld() {
    // Queries the keyboard state at this moment rather than the modifiers of a past event.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

} // namespace

TDesktopTray::TDesktopTray(TEngine& engine, TRunner runner, QObject* parent)
    : QObject(parent), Engine_(engine), Runner_(std::move(runner)) {
    // Without a runner, engine calls run at once on the calling thread.
    if (!Runner_) Runner_ = [](const std::function<void()>& command) { command(); };
    connect(&Cycle_, &QTimer::timeout, this, &TDesktopTray::NextFrame);
    Notifier_.SetFallback(
        [this](const QString& title, const QString& text, TDesktopNotifier::TKind kind,
               int milliseconds) { NoNotificationService(title, text, kind, milliseconds); });
    // Single-shot: a left click is held for the double-click interval. Its timeout delivers the
    // Click with the Shift state saved when it started.
    ClickDelay_.setSingleShot(true);
    connect(&ClickDelay_, &QTimer::timeout, this,
            [this] { Event(TTrayEvent::Click, ClickShift_); });
    // The model's initial view is drawn into Icons_ and ToolTip_ before any tray icon exists, so
    // CreateIcon starts from it.
    Show(Model_.Shown());
}

void TDesktopTray::JoinTray() {
    // Only the first call does anything; later calls neither create a second icon nor start a
    // second watch.
    if (Joined_) return;
    Joined_ = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        CreateIcon();
        return;
    }
    // The panel that holds the tray may start after the program (both start with the
    // session): the icon goes in when the tray is there.
    connect(&TrayWatch_, &QTimer::timeout, this, &TDesktopTray::LookForTray);
    // Polls every kTrayWatchMs until LookForTray finds the tray.
    TrayWatch_.start(kTrayWatchMs);
}

void TDesktopTray::CreateIcon() {
    // Shows the frame and tooltip of the last view passed to Show.
    Icon_ = new QSystemTrayIcon(CurrentIcon(), this);
    Icon_->setToolTip(ToolTip_);
    // No context menu of Qt's own: the right button is the user's to assign, and the menu
    // opens through its action.
    connect(Icon_, &QSystemTrayIcon::activated, this, &TDesktopTray::Activate);
    Icon_->show();
}

void TDesktopTray::LookForTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // The timer is stopped before the icon is created, so the icon is created once.
    TrayWatch_.stop();
    CreateIcon();
}

TDesktopTray::~TDesktopTray() = default;

void TDesktopTray::Refresh() {
    Show(Model_.Update(Engine_));
}

void TDesktopTray::ShowAccountState(int account, TAccountState state) {
    Show(Model_.ShowAccountState(Engine_, Engine_.Config.FindIdAt(account), state));
}

void TDesktopTray::Reset() {
    Show(Model_.Reset());
}

void TDesktopTray::Show(const TTrayView& view) {
    Icons_.clear();
    for (const TTrayImage& image : view.Images)
        Icons_.push_back(TrayImageIcon(image));
    // A view without images falls back to the Normal image, so Icons_ is never empty and
    // CurrentIcon always has a frame.
    if (Icons_.empty()) Icons_.push_back(TrayImageIcon(TTrayImage::Set(TTrayIcon::Normal)));
    // A new view always starts from its first image.
    Frame_ = 0;
    ToolTip_ = QString::fromStdString(view.Tip).replace("\r\n", "\n");
    // Cycling needs both a positive period and at least two images; otherwise any running cycle
    // stops on frame 0.
    if (view.CycleMs > 0 && Icons_.size() > 1)
        Cycle_.start(view.CycleMs);
    else
        Cycle_.stop();
    // Before the tray is joined there is no icon; the view is kept for CreateIcon.
    if (Icon_) {
        Icon_->setIcon(CurrentIcon());
        Icon_->setToolTip(ToolTip_);
    }
}

void TDesktopTray::NextFrame() {
    if (Icons_.size() < 2) return;
    // Wraps around: with three images, frames go 0, 1, 2, 0.
    Frame_ = (Frame_ + 1) % static_cast<int>(Icons_.size());
    if (Icon_) Icon_->setIcon(CurrentIcon());
}

QMenu* TDesktopTray::Menu() {
    // The menu has no parent widget; the unique_ptr owns it.
    if (!Menu_) Menu_ = std::make_unique<QMenu>();
    RebuildMenu();
    return Menu_.get();
}

void TDesktopTray::RebuildMenu() {
    Menu_->clear();
    Menu_->setAccessibleName(tr("Quillmarsh tray menu"));
    for (const TTrayMenuItem& item : TrayMenu(Engine_)) {
        if (item.Separator()) {
            Menu_->addSeparator();
            continue;
        }
        // The Advanced Settings entry is left out when no hook is set to handle it.
        if (item.Command == TTrayCommand::AdvancedSettings && !AdvancedSettingsHook_) continue;
        QAction* action = Menu_->addAction(QString::fromStdString(item.Caption));
        action->setCheckable(item.Checkable);
        action->setChecked(item.Checked);
        const TTrayCommand command = item.Command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (command == TTrayCommand::Quit) {
                if (QuitHook_) QuitHook_();
            } else if (command == TTrayCommand::AdvancedSettings) {
                if (AdvancedSettingsHook_) AdvancedSettingsHook_();
            } else {
                // Engine commands go through Runner_. Quit and Advanced Settings call their hooks
                // directly.
                Runner_([this, command] { PerformAction(Engine_, ActionOf(command)); });
            }
        });
    }
}

void TDesktopTray::PopUpMenu() {
    // The menu is rebuilt each time, so that its check marks are the engine's.
    Menu()->popup(QCursor::pos());
}

void TDesktopTray::ShowBalloon(const std::string& title, const std::string& text, int seconds,
                               TBalloonIcon icon) {
    const TBalloonNotice notice = BalloonNotice(title, text);
    TDesktopNotifier::TKind kind = TDesktopNotifier::TKind::None;
    if (icon == TBalloonIcon::Info) kind = TDesktopNotifier::TKind::Information;
    if (icon == TBalloonIcon::Warning) kind = TDesktopNotifier::TKind::Warning;
    if (icon == TBalloonIcon::Error) kind = TDesktopNotifier::TKind::Error;
    Notifier_.Notify(QString::fromStdString(notice.Title), QString::fromStdString(notice.Text),
                     kind, std::clamp(seconds, 1, 3600) * 1000);
}

void TDesktopTray::NoNotificationService(const QString& title, const QString& text,
                                         TDesktopNotifier::TKind kind, int milliseconds) {
    // The missing service is reported on stderr only the first time.
    if (!NoServiceTold_) {
        NoServiceTold_ = true;
        std::cerr << "quillmarsh: the desktop's notification service is not available ("
                  << Notifier_.LastError().toStdString() << "); notices show "
                  << (Available() ? "as the tray icon's balloons" : "in a box") << "\n";
    }
    if (Available() && QSystemTrayIcon::supportsMessages()) {
        QSystemTrayIcon::MessageIcon shown = QSystemTrayIcon::NoIcon;
        if (kind == TDesktopNotifier::TKind::Information) shown = QSystemTrayIcon::Information;
        if (kind == TDesktopNotifier::TKind::Warning) shown = QSystemTrayIcon::Warning;
        if (kind == TDesktopNotifier::TKind::Error) shown = QSystemTrayIcon::Critical;
        Icon_->showMessage(title, text, shown, milliseconds);
    } else if (NoBalloonHook_) {
        NoBalloonHook_(title, text);
    }
}

void TDesktopTray::Activate(QSystemTrayIcon::ActivationReason reason) {
    const bool shift = ShiftHeld();
    // The option decides whether a single click waits to see if it becomes a double click.
    const bool delay = Engine_.Config.Options.DoubleClickDelay;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // Qt reports the press; without the delay it stands for the button's release.
        if (!delay) {
            Event(TTrayEvent::LeftUp, shift);
        } else {
            ClickShift_ = shift;
            // If a double click comes within the interval, the timer is stopped there and no lone
            // Click is sent.
            ClickDelay_.start(QApplication::doubleClickInterval());
        }
        break;
    case QSystemTrayIcon::DoubleClick:
        // The pending single click was the double click's first half. The left click that
        // trails a double click is handed on too, to be swallowed: Qt reports none.
        ClickDelay_.stop();
        Event(TTrayEvent::DoubleClick, shift);
        // The trailing event matches the mode: Click with the delay, LeftUp without it.
        Event(delay ? TTrayEvent::Click : TTrayEvent::LeftUp, shift);
        break;
    case QSystemTrayIcon::Context:
        Event(TTrayEvent::RightUp, shift);
        break;
    case QSystemTrayIcon::MiddleClick:
        Event(TTrayEvent::MiddleUp, shift);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TDesktopTray::Event(TTrayEvent event, bool shift) {
    // TrayEvent keeps its click state in Clicks_ and runs through Runner_, like the menu's engine
    // commands.
    Runner_([this, event, shift] { TrayEvent(Engine_, Clicks_, event, shift); });
}

} // namespace qm
