// Everything the engine asks of the screen and the desktop goes through this interface:
// the desktop window implements it, the command-line program prints, tests record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

class TRunState;

enum class TBalloonIcon { None, Info, Warning, Error };
enum class TAccountState { Normal, Checking, Deleting };

class THost {
public:
    virtual ~THost() = default;

    // Boxes and notices.
    // A modal error box: caption (the product name unless said otherwise) and text.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text, int seconds,
                             TBalloonIcon icon) = 0;
    virtual void ShowConnectionErrorDialog() = 0;
    virtual void ShowMailInfo(bool automatic) = 0;
    virtual bool WindowVisible() const = 0; // false while the window is hidden in the tray
    virtual void ShowMainWindow() = 0;

    // Account tabs, the review list and the progress display.
    virtual int ShownAccount() const = 0; // account number shown in the review list, 0: none
    virtual void ClearVisibleList() = 0;
    virtual void RefreshList(int account) = 0;
    virtual void ShowAccountState(int account, TAccountState state) = 0;
    // The account's status or error flag changed: redraw its tab and status bar.
    virtual void RefreshAccountTab(int account) { (void)account; }
    // What the engine is doing changed: a check, a deletion or a preview began or ended, and
    // run holds the state now. The window enables its commands by it, so it learns of every
    // change without looking. Called as a run starts and as it ends, also while an exception
    // unwinds: it must not throw.
    virtual void RunStateChanged(const TRunState& run) noexcept { (void)run; }
    virtual void ShowProgress(bool visible) = 0;
    virtual void SetProgressMax(int64_t max) = 0;
    virtual void SetProgressPosition(int64_t position) = 0;
    virtual void SetWaitCursor(bool wait) = 0;

    // Lets pending events (timer ticks, Stop, repaint) run during a long operation.
    //
    // Re-entry rules. Every network wait of a check, a deletion or a preview calls this, so
    // whatever the user does in the window runs inside that operation. What may run here:
    //   - Stop (StopChecking): it disconnects and asks every running operation to end; each
    //     ends at its next step and reports "User Aborted.".
    //   - A check or a deletion started by a timer or a button: the engine refuses it while
    //     another runs (TRunState: "Still busy checking", "Still busy deleting other
    //     messages."), or the scheduler queues the account until the running check ends.
    //   - Reading anything: the lists, the accounts, the messages held.
    //   - Repainting, the progress display, tool tips.
    // What may not: changing the accounts (add, delete, move, rename, reload), the lists or
    // the rules through the user's commands. Those operations throw EBusy with a message
    // for the user while a check or a deletion runs; the window shows it and the user tries
    // again afterwards. A running operation holds its account, so even a change that gets
    // past these rules never leaves it working on an account that is gone.
    // An exception thrown out of ProcessEvents ends the running operation like a network
    // failure would; the host catches what the user's action throws.
    virtual void ProcessEvents() = 0;

    // Width in pixels of a text in the notices' font.
    virtual int TextWidth(const std::string& text) const = 0;

    // Desktop services.
    virtual void PlaySoundFile(const std::string& path) = 0;
    virtual bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder) = 0;
    virtual bool OpenDocument(const std::string& target) = 0;
    virtual bool IsOnline() = 0;

    // The tray and the window, for the command actions. Each does nothing where there is
    // no window (the command-line program, most tests).
    // The mail counts, the account states or the AutoCheck or sound switch changed: compose
    // the tray again (UpdateTray) and show it, with the switches' check marks.
    virtual void RefreshTray() {}
    // Makes the review page the current page of the main window.
    virtual void SelectReviewPage() {}
    // Hides the main window so that only the tray icon remains.
    virtual void HideToTray() {}
    // Opens the tray menu at the mouse position.
    virtual void PopUpTrayMenu() {}
    // Closes the mail information window when it is open.
    virtual void CloseMailInfo() {}
    // Starts the user's e-mail program, and opens an empty message in it.
    virtual void RunEmailClient() {}
    virtual void NewEmailMessage() {}
};

// The time the engine reads: injectable so that tests need no waiting.
class TClock {
public:
    virtual ~TClock() = default;
    virtual double Now() const = 0; // local date-time as a day count
};

class TSystemClock : public TClock {
public:
    double Now() const override;
};

} // namespace qm
