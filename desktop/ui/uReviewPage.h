// The review page: the account tabs, the Mail toolbar, the message list with its header and
// column menu, and the three buttons below it. The main window tells it what to show.
#pragma once

#include "checking/uEngine.h"
#include "config/uInterfaceState.h"
#include "review/uReviewList.h"

#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QTabBar;
class QTableView;
class QToolBar;

namespace qm {

class TReviewListModel;

class TReviewPage : public QWidget {
    Q_OBJECT
public:
    TReviewPage(TEngine& engine, QWidget* parent);

    // One tab per account, the first selected, without announcing the change.
    void SetAccountTabs();
    // The number of the selected tab's account, 0 when there is none.
    int ShownAccount() const;
    // The selected tab's account, kNoAccount when there is none.
    TAccountId ShownAccountId() const;
    // The list of account n (none: empty) in the current sort order. Filled again with the
    // same account, the selected rows and the current row stay those of the same messages.
    void Fill(const TAccountItem* account);
    void SetTabState(int n, const TTabState& state);
    // Account n's tab drawn for its status and error flag, and whether it is being checked.
    void ShowAccountState(int n, bool checking);
    // The next (1) or previous (-1) account tab, round from the last to the first.
    void StepAccountTab(int step);

    // The column menu of the list's header, its check marks set to match the list: one entry
    // per column (checked while shown) and the Sort submenu.
    QMenu* ColumnMenu();
    // Hides a shown column or shows a hidden one again at its former width.
    void ToggleColumn(int column);

    // The list's column widths (0: hidden) and sort state as the interface state keeps them.
    // Without widths, the columns keep theirs and only the hidden ones (0) are hidden.
    void ApplyListState(const TInterfaceState& state, bool widths = true);
    void ReadListState(TInterfaceState& state) const;

    TReviewListModel& Model() { return *Model_; }
    QTableView* MailList() { return lvMail; }
    QTabBar* AccountTabs() { return tabMail; }
    QToolBar* MailBar() { return MailToolBar; }
    // The Mail toolbar's "&Check".
    QAction* CheckAction() { return actCheck; }

    QPushButton* EmailClientButton() { return btnEmailClient; }
    QPushButton* CheckAllButton() { return btnCheckAll; }

signals:
    // The selected tab changed: from the account before (0: none) to the one now.
    void AccountChanged(int previous, int current);
    void CheckRequested();
    void CheckAllRequested();
    void EmailClientRequested();
    void ToTrayRequested();

private:
    // Widens the Date column to what its cells need in this font (a date, or a date and a
    // time when a row has one); never narrows it.
    void FitDateColumn();
    void lvMailHeaderClick(int column);
    void UpdateSortIndicator();

    TEngine& Engine_;
    int ShownTab_ = -1;
    const TAccountItem* FilledAccount_ = nullptr; // the account whose rows the list shows
    QTabBar* tabMail = nullptr;
    QToolBar* MailToolBar = nullptr;
    QAction* actCheck = nullptr;
    QTableView* lvMail = nullptr;
    TReviewListModel* Model_ = nullptr;
    QMenu* ColumnMenu_ = nullptr;
    QPushButton* btnEmailClient = nullptr;
    QPushButton* btnCheckAll = nullptr;
    QPushButton* btnToTray = nullptr;
};

} // namespace qm
