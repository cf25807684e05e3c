// The program's dialogs shown with Qt: message boxes, questions, the desktop's file and
// folder dialogs, the welcome dialog, notices through the tray and sounds through Qt
// Multimedia.
#pragma once

#include "ui/uDialogs.h"

#include <QPointer>

#include <memory>

class QMessageBox;

namespace qm {

class TSoundPlayer;

class TQtDialogs : public TDialogs {
public:
    TQtDialogs();
    ~TQtDialogs() override;

    void ShowError(const QString& caption, const QString& text) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    void ShowConnectionError(const QString& text) override;
    void ShowNotice(const QString& title, const QString& text) override;
    void ShowText(QWidget* parent, const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text, bool defaultYes) override;
    TAnswer AskYesNoCancel(QWidget* parent, const QString& caption, const QString& text) override;
    bool AskWelcome(QWidget* parent) override;
    QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& proposedName, const QStringList& filters,
                            const QString& defaultSuffix) override;
    QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;
    QString AskFolder(QWidget* parent, const QString& caption, const QString& folder) override;
    void ShowBalloon(TDesktopTray& tray, const std::string& title, const std::string& text,
                     int seconds, TBalloonIcon icon) override;
    void PlaySound(const QString& path, const std::function<void(const QString&)>& report) override;

private:
    QPointer<QMessageBox> Notice_;        // the notice shown now
    std::unique_ptr<TSoundPlayer> Sound_; // made with the first sound: it opens the audio output
};

} // namespace qm
