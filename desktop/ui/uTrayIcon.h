// The program's icon in the desktop's tray: shows what the engine composes (count icons,
// cycling, the checking and deleting indications, the tip), opens the tray menu, turns the
// icon's clicks into the user's assigned actions and shows balloon notices.
#pragma once

#include "checking/uEngine.h"
#include "notify/uTray.h"
#include "platform/uDesktopNotify.h"
#include "shell/uTrayClicks.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace qm {

class TDesktopTray : public QObject {
    Q_OBJECT
public:
    // Runs a user's command; the window passes its runner, which shows what it throws.
    using TRunner = std::function<void(const std::function<void()>&)>;

    // Everything but the icon itself works until JoinTray.
    TDesktopTray(TEngine& engine, TRunner runner, QObject* parent = nullptr);
    ~TDesktopTray() override;

    // The icon goes into the desktop's tray when there is one, or as soon as one appears (a
    // panel that starts after the program).
    void JoinTray();
    // The icon was asked for, whether a tray holds it yet or not.
    bool Joined() const { return Joined_; }

    // The window's own commands in the menu; the Advanced Settings entry shows only with one.
    void SetQuitHook(std::function<void()> hook) { QuitHook_ = std::move(hook); }
    void SetAdvancedSettingsHook(std::function<void()> hook) {
        AdvancedSettingsHook_ = std::move(hook);
    }

    // The icon sits in a tray; otherwise hiding the window would leave no way back.
    bool Available() const { return Icon_ != nullptr && Icon_->isVisible(); }
    QSystemTrayIcon* SystemIcon() const { return Available() ? Icon_ : nullptr; }

    // Composes the tray afresh from the engine (UpdateTray) and shows it.
    void Refresh();
    // The tray's part of an account's state: checking and deleting indications, else Refresh.
    void ShowAccountState(int account, TAccountState state);
    // The normal icon alone, after the e-mail program was started.
    void Reset();

    const TTrayView& Shown() const { return Model_.Shown(); }
    int Frame() const { return Frame_; }
    // The frames are turning.
    bool Cycling() const { return Cycle_.isActive(); }
    // A single click waits for the double-click time before it acts.
    bool ClickPending() const { return ClickDelay_.isActive(); }
    const QIcon& CurrentIcon() const { return Icons_.at(static_cast<size_t>(Frame_)); }
    QString ToolTip() const { return ToolTip_; }

    // The menu with the engine's entries and check marks as they are now.
    QMenu* Menu();
    // Opens the menu at the mouse position.
    void PopUpMenu();

    // A balloon notice, with the product's title and cut to a balloon's length: through the
    // desktop's notification service; where there is none, as the tray icon's own balloon;
    // without a tray icon either, through the hook (a notice box). Never waits.
    void ShowBalloon(const std::string& title, const std::string& text, int seconds,
                     TBalloonIcon icon);
    void SetNoBalloonHook(std::function<void(const QString& title, const QString& text)> hook) {
        NoBalloonHook_ = std::move(hook);
    }

    // How often a missing tray is looked for.
    static constexpr int kTrayWatchMs = 1000;

    // What the tray icon reports, as the user's click; Shift is read from the keyboard.
    void Activate(QSystemTrayIcon::ActivationReason reason);

private:
    // Puts the icon into the tray, which is there.
    void CreateIcon();
    // The tray watch's tick: the icon goes in when a tray has appeared.
    void LookForTray();
    void Show(const TTrayView& view);
    void NextFrame();
    void Event(TTrayEvent event, bool shift);
    void RebuildMenu();
    // Where notices go when the notification service is missing or refuses them.
    void NoNotificationService(const QString& title, const QString& text,
                               TDesktopNotifier::TKind kind, int milliseconds);

    TEngine& Engine_;
    TRunner Runner_;
    TTrayModel Model_;
    TTrayClicks Clicks_;
    QSystemTrayIcon* Icon_ = nullptr;
    std::unique_ptr<QMenu> Menu_; // a pop-up of its own: no window owns it
    std::vector<QIcon> Icons_;
    int Frame_ = 0;
    QString ToolTip_;
    QTimer Cycle_;
    // With the DoubleClickDelay option a single click counts once no double click followed.
    QTimer ClickDelay_;
    // Looks for a tray while there is none.
    QTimer TrayWatch_;
    bool ClickShift_ = false;
    bool Joined_ = false;
    std::function<void()> QuitHook_;
    std::function<void()> AdvancedSettingsHook_;
    std::function<void(const QString&, const QString&)> NoBalloonHook_;
    TDesktopNotifier Notifier_;
    bool NoServiceTold_ = false;
};

} // namespace qm
