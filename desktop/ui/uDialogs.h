// What the desktop program asks and tells the user outside its window's controls: message
// boxes, questions, file and folder dialogs, the welcome dialog, a text window, the notices
// beside the tray and the new-mail sound. The program shows them with Qt (TQtDialogs); a
// test puts a scripted implementation in their place that records each one and gives the
// answers it was told to, so no window code knows whether a person answers.
#pragma once

#include "core/uHost.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qm {

class TDesktopTray;

class TDialogs {
public:
    enum class TAnswer { Yes, No, Cancel };

    virtual ~TDialogs() = default;

    // Message boxes; each waits until the user closes it.
    virtual void ShowError(const QString& caption, const QString& text) = 0;
    virtual void ShowInformation(const QString& caption, const QString& text) = 0;
    // The warning that explains why the server could not be reached.
    virtual void ShowConnectionError(const QString& text) = 0;
    // A notice that does not wait: a new one replaces the last.
    virtual void ShowNotice(const QString& title, const QString& text) = 0;
    // A read-only text in a window of its own (an account test's transcript).
    virtual void ShowText(QWidget* parent, const QString& caption, const QString& text) = 0;

    // A Yes/No question; defaultYes makes Yes the button Enter presses.
    virtual bool AskYesNo(const QString& caption, const QString& text, bool defaultYes) = 0;
    // A Yes/No/Cancel question, Yes by default; closing the box answers Cancel.
    virtual TAnswer AskYesNoCancel(QWidget* parent, const QString& caption,
                                   const QString& text) = 0;
    // The first run's welcome: true when the user goes on to set an account up.
    virtual bool AskWelcome(QWidget* parent) = 0;

    // The desktop's save dialog in folder, proposing proposedName, with the filters given
    // ("Text File (*.txt)", ...); it asks before it overwrites a file. Empty when cancelled.
    virtual QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& proposedName, const QStringList& filters,
                                    const QString& defaultSuffix) = 0;
    // The desktop's dialog choosing an existing file; empty when cancelled.
    virtual QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) = 0;
    // The desktop's dialog choosing an existing folder; empty when cancelled.
    virtual QString AskFolder(QWidget* parent, const QString& caption, const QString& folder) = 0;

    // A balloon notice through the tray given.
    virtual void ShowBalloon(TDesktopTray& tray, const std::string& title, const std::string& text,
                             int seconds, TBalloonIcon icon) = 0;
    // Starts a sound file and returns at once; report hears why it cannot play.
    virtual void PlaySound(const QString& path,
                           const std::function<void(const QString&)>& report) = 0;
};

} // namespace qm
