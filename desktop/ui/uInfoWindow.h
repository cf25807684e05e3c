// The mail information window: a small frameless window in the screen's bottom-right corner
// listing the new messages and a summary per account, which goes away by itself.
#pragma once

#include "checking/uEngine.h"
#include "config/uInterfaceState.h"

#include <QWidget>

class QAbstractButton;
class QPropertyAnimation;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace qm {

class TfrmInfo : public QWidget {
    Q_OBJECT
public:
    enum TButton { ClientButton = 0, ReviewButton = 1, ViewedButton = 2 };

    // state: the Info section's page and column widths, read now and written when the window
    // closes.
    TfrmInfo(TEngine& engine, TInterfaceState& state);

    // Fills both pages from the accounts as they are now (skipEmpty: the summary leaves out
    // accounts holding no messages).
    void Fill(bool skipEmpty);
    // Places the window in the corner of the work area nearest the tray (tray: the tray
    // icon's place on the screen, empty when unknown) and fades it in without taking the
    // focus; the close timer starts.
    void Present(const QRect& tray = {});

    QTabWidget* Pages() const { return Pages_; }
    QTreeWidget* NewMailList() const { return NewMail_; }
    QTreeWidget* SummaryList() const { return Summary_; }
    QAbstractButton* Button(TButton button) const { return Buttons_[button]; }
    QWidget* CloseBox() const { return CloseBox_; }
    QTimer* CloseTimer() const { return CloseTimer_; }

signals:
    // The window has closed and will be deleted.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    // Widens each list's long-text column by the room the columns leave.
    void FillWidth();
    void StartCloseTimer();
    void pgInfoChange(int page);
    void RunButton(TButton button);

    TEngine& Engine_;
    TInterfaceState& State_;
    QTabWidget* Pages_ = nullptr;
    QTreeWidget* NewMail_ = nullptr;
    QTreeWidget* Summary_ = nullptr;
    QWidget* CloseBox_ = nullptr;
    QAbstractButton* Buttons_[3] = {nullptr, nullptr, nullptr};
    QTimer* CloseTimer_ = nullptr;
    QPropertyAnimation* FadeIn_ = nullptr;
    bool UserReading_ = false; // the page was changed: the timer stays off
    bool WasActive_ = false;
    bool Closing_ = false;
};

} // namespace qm
