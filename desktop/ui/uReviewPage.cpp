// The review page: its widgets, the header's sorting and column menu, the account tabs.
#include "ui/uReviewPage.h"

#include "ui/uAccessible.h"
#include "ui/uCommandIcons.h"
#include "ui/uReviewListModel.h"
#include "ui/uStatusIcons.h"

#include <algorithm>

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <string>
#include <unordered_set>

namespace qm {
namespace {

// Starting widths: what typical cells need in the desktop's font, so that every column
// shows in the designed window; the Subject column takes what the others leave.
int StartingWidth(const QFontMetrics& metrics, int column) {
    static const char* const kSamples[kReviewColumns] = {"someone@example", "Your Name", "Subject",
                                                         "8888-88-88", "888 KB"};
    return metrics.horizontalAdvance(QString::fromLatin1(kSamples[column])) + 16;
}

} // namespace

// Builds the page top to bottom in one margin-free vertical layout: account tabs, the Mail
// toolbar, the message list, then a row of three buttons. The model is parented to this page, so
// it is deleted with it.
TReviewPage::TReviewPage(TEngine& engine, QWidget* parent) : QWidget(parent), Engine_(engine) {
    Named(this, "Review Spam && Junk E-Mail");
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    tabMail = Named(new QTabBar(page), "Accounts");
    tabMail->setExpanding(false);
    tabMail->setDocumentMode(true);
    // currentChanged carries only the new index, so ShownTab_ keeps the old one. Both are turned
    // into 1-based account numbers, so "no tab" (-1) becomes 0; switching from the first tab to
    // the second emits (1, 2).
    connect(tabMail, &QTabBar::currentChanged, this, [this](int index) {
        const int previous = ShownTab_;
        ShownTab_ = index;
        emit AccountChanged(previous + 1, index + 1);
    });
    layout->addWidget(tabMail);

    MailToolBar = Named(new QToolBar(tr("Mail"), page), "Mail");
    // Icons of the desktop's theme (or our own) beside the captions.
    MailToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    MailToolBar->setIconSize(QSize(16, 16));
    // F5 and the toolbar button both raise CheckRequested. The tooltip's Shift variant is not
    // handled here.
    actCheck = MailToolBar->addAction(CommandIcon(TCommandIcon::Check), tr("&Check"));
    actCheck->setShortcut(Qt::Key_F5);
    actCheck->setToolTip(tr("Check the account shown (Shift: full check)"));
    connect(actCheck, &QAction::triggered, this, &TReviewPage::CheckRequested);
    // widgetForAction returns no widget when the toolbar has none for the action, so the button is
    // named only when one exists.
    if (QWidget* button = MailToolBar->widgetForAction(actCheck)) Named(button, "&Check");
    layout->addWidget(MailToolBar);

    Model_ = new TReviewListModel(this);
    lvMail = Named(new QTableView(page), "Messages");
    lvMail->setModel(Model_);
    lvMail->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMail->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrows move among the rows.
    lvMail->setTabKeyNavigation(false);
    lvMail->setShowGrid(false);
    lvMail->setWordWrap(false);
    lvMail->verticalHeader()->hide();
    // Every row one line high: the view then lays out 10,000 rows without measuring each.
    lvMail->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed row height is the list font's line height plus 6 pixels of padding.
    lvMail->verticalHeader()->setDefaultSectionSize(lvMail->fontMetrics().height() + 6);
    QHeaderView* header = lvMail->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(10);
    // Every column first gets its sample width. Subject is set to Stretch only afterwards, so its
    // own starting width is overridden and it fills whatever the others leave.
    for (int column = 0; column < kReviewColumns; ++column)
        header->resizeSection(column, StartingWidth(lvMail->fontMetrics(), column));
    header->setSectionResizeMode(kColumnSubject, QHeaderView::Stretch);
    // A header click sorts through the model (lvMailHeaderClick), not through QTableView's own
    // sorting, which is never enabled here.
    connect(header, &QHeaderView::sectionClicked, this, &TReviewPage::lvMailHeaderClick);
    // A right click on the header opens the column menu instead of the header's own.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint& at) { ColumnMenu()->popup(header->mapToGlobal(at)); });
    // Stretch factor 1: the list takes all the spare height of the page.
    layout->addWidget(lvMail, 1);

    auto* bottom = new QHBoxLayout;
    btnEmailClient = Named(new QPushButton(tr("Shortcut to &E-Mail Client"), page),
                           "Shortcut to &E-Mail Client");
    btnCheckAll = Named(new QPushButton(tr("Check &All"), page), "Check &All");
    btnToTray = Named(new QPushButton(tr("To &Tray"), page), "To &Tray");
    connect(btnEmailClient, &QPushButton::clicked, this, &TReviewPage::EmailClientRequested);
    connect(btnCheckAll, &QPushButton::clicked, this, &TReviewPage::CheckAllRequested);
    connect(btnToTray, &QPushButton::clicked, this, &TReviewPage::ToTrayRequested);
    // Equal stretch factors: the three buttons share the row's width evenly.
    bottom->addWidget(btnEmailClient, 1);
    bottom->addWidget(btnCheckAll, 1);
    bottom->addWidget(btnToTray, 1);
    layout->addLayout(bottom);
}

void TReviewPage::SetAccountTabs() {
    // The blocker keeps currentChanged quiet while tabs are removed and added, so AccountChanged
    // is not emitted and ShownTab_ has to be set by hand below.
    const QSignalBlocker blocker(tabMail);
    while (tabMail->count() > 0)
        tabMail->removeTab(0);
    for (const TAccountItem& account : Engine_.Config.Accounts)
        tabMail->addTab(QString::fromStdString(account.Name).replace("&", "&&"));
    // A hidden tab bar does not tell its layout that it has grown.
    tabMail->updateGeometry();
    // -1 when there are no accounts, matching the "no tab" value used by the currentChanged
    // handler.
    ShownTab_ = tabMail->count() > 0 ? 0 : -1;
    if (ShownTab_ == 0) tabMail->setCurrentIndex(0);
}

int TReviewPage::ShownAccount() const {
    return Engine_.Config.NumberOf(ShownAccountId());
}

TAccountId TReviewPage::ShownAccountId() const {
    // Tab index + 1 is the 1-based account number; with no tabs, currentIndex() is -1 and account
    // 0 is looked up.
    return Engine_.Config.FindIdAt(tabMail->currentIndex() + 1);
}

void TReviewPage::Fill(const TAccountItem* account) {
    // A refresh of the same account (the automatic check's, every few minutes) keeps the
    // selection and the current row on the rows of the same junk entries and messages.
    QItemSelectionModel* selection = lvMail->selectionModel();
    std::unordered_set<std::string> selected;
    std::string current;
    int currentColumn = 0;
    // Rows are remembered only for the same account object as the last fill. A different account,
    // or none (null), starts with no selection and no current row.
    if (account && account == FilledAccount_) {
        // Whole rows are selected: each range is a run of rows.
        for (const QItemSelectionRange& range : selection->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                selected.insert(Model_->Row(row).Identity);
        if (const QModelIndex index = selection->currentIndex(); index.isValid()) {
            current = Model_->Row(index.row()).Identity;
            currentColumn = index.column();
        }
    }
    FilledAccount_ = account;
    // The model rebuilds its rows with the current options and clock time. The sort indicator and
    // Date width are then brought in line with the new rows.
    Model_->Fill(account, Engine_.Config.Options, Engine_.Env.Clock.Now());
    UpdateSortIndicator();
    FitDateColumn();
    // Also taken on every fill of a new account, since nothing was collected.
    if (selected.empty() && current.empty()) return;

    // Runs of neighbouring rows become one range each, so that a whole selected list is a
    // single range to select.
    QItemSelection restored;
    QModelIndex currentIndex;
    const int rows = Model_->rowCount();
    const int lastColumn = Model_->columnCount() - 1;
    // Walks the refilled rows, merging each run of selected identities into one range. For
    // example, rows A B C D with A, B and D selected give rows 0–1 and 3–3. Identities no longer
    // present are simply lost.
    for (int row = 0; row < rows;) {
        const std::string& identity = Model_->Row(row).Identity;
        // The current row is searched both here and in the inner loop. Rows consumed by a run are
        // skipped by the outer loop, so the current row could sit inside one.
        if (!current.empty() && identity == current)
            currentIndex = Model_->index(row, currentColumn);
        if (!selected.contains(identity)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < rows && selected.contains(Model_->Row(last + 1).Identity)) {
            ++last;
            if (!current.empty() && Model_->Row(last).Identity == current)
                currentIndex = Model_->index(last, currentColumn);
        }
        restored.append(
            QItemSelectionRange(Model_->index(row, 0), Model_->index(last, lastColumn)));
        row = last + 1;
    }
    if (currentIndex.isValid())
        selection->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
    if (!restored.isEmpty()) selection->select(restored, QItemSelectionModel::Select);
}

void TReviewPage::FitDateColumn() {
    QHeaderView* header = lvMail->horizontalHeader();
    // A hidden Date column is left alone; ApplyListState calls this again after showing columns.
    if (header->isSectionHidden(kColumnDate)) return;
    // The cells share one format: its longest form stands for them all, so that no row is
    // measured.
    bool withTime = false;
    for (int row = 0, rows = Model_->rowCount(); row < rows && !withTime; ++row)
        withTime = Model_->Row(row).Cells[kColumnDate].size() > 10;
    const QString sample = withTime ? "8888-88-88 88:88:88" : "8888-88-88";
    // The focus frame margin plus one, on both sides of the cell text.
    const int margins =
        2 * (lvMail->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvMail) + 1);
    // The heading with its sort mark needs room too.
    const QString heading = Model_->headerData(kColumnDate, Qt::Horizontal).toString();
    // Cell text gets 8 extra pixels; the heading gets 28 for its sort mark and padding. The larger
    // of the two wins.
    const int needed = std::max(lvMail->fontMetrics().horizontalAdvance(sample) + margins + 8,
                                header->fontMetrics().horizontalAdvance(heading) + 28);
    // Only widens: a user who made the column wider keeps that width.
    if (header->sectionSize(kColumnDate) < needed) header->resizeSection(kColumnDate, needed);
}

void TReviewPage::SetTabState(int n, const TTabState& state) {
    // n is a 1-based account number; anything outside the existing tabs is ignored.
    if (n < 1 || n > tabMail->count()) return;
    tabMail->setTabText(n - 1, QString::fromStdString(state.Caption).replace("&", "&&"));
    tabMail->setTabIcon(n - 1, TabIcon(state.Icon));
}

void TReviewPage::ShowAccountState(int n, bool checking) {
    // An account number with no account behind it leaves the tab unchanged.
    const TAccountItem* account = Engine_.Config.Accounts.Find(Engine_.Config.FindIdAt(n));
    if (!account) return;
    SetTabState(n, AccountTabState(*account, Engine_.Config.Options, checking));
}

void TReviewPage::StepAccountTab(int step) {
    const int count = tabMail->count();
    if (count == 0) return;
    // C++ % keeps the sign of the dividend, hence the second modulo. For example, with 3 tabs, tab
    // 0 and step -1: (-1 % 3 + 3) % 3 = 2, the last tab.
    tabMail->setCurrentIndex(((tabMail->currentIndex() + step) % count + count) % count);
}

void TReviewPage::ApplyListState(const TInterfaceState& state, bool widths) {
    QHeaderView* header = lvMail->horizontalHeader();
    for (int column = 0; column < kReviewColumns; ++column) {
        const int width = state.Columns[static_cast<size_t>(column)];
        // A stored width of 0 means hidden. The header keeps the section's last size, so showing
        // it later restores that width.
        if (width == 0) {
            header->hideSection(column);
        } else {
            header->showSection(column);
            // With widths false, only visibility is applied and the current widths stay.
            if (widths) header->resizeSection(column, width);
        }
    }
    // After the show/hide pass, so a Date column shown just now is measured. This may widen it
    // beyond the stored width.
    FitDateColumn();
    Model_->SetSortState(state.SortColumn, state.SortDirection);
    // The stored sort is applied to the rows already in the model; with kSortNone they keep their
    // order.
    if (Model_->SortColumn() != kSortNone)
        Model_->SortMailList(Model_->SortColumn(), Engine_.Env.Clock.Now());
    UpdateSortIndicator();
}

void TReviewPage::ReadListState(TInterfaceState& state) const {
    const QHeaderView* header = lvMail->horizontalHeader();
    for (int column = 0; column < kReviewColumns; ++column)
        state.Columns[static_cast<size_t>(column)] =
            header->isSectionHidden(column) ? 0 : header->sectionSize(column);
    state.SortColumn = Model_->SortColumn();
    state.SortDirection = Model_->SortDirection();
}

void TReviewPage::lvMailHeaderClick(int column) {
    // The model decides the new sort column and direction from the click; the header only mirrors
    // the result.
    Model_->HeaderClicked(column, Engine_.Env.Clock.Now());
    UpdateSortIndicator();
}

void TReviewPage::UpdateSortIndicator() {
    QHeaderView* header = lvMail->horizontalHeader();
    const int column = Model_->SortColumn();
    // A negative sort column shows no mark. Direction > 0 is ascending; anything else is
    // descending.
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, Model_->SortDirection() > 0 ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
}

QMenu* TReviewPage::ColumnMenu() {
    // Built once on first use and parented to the page; later calls only refresh the check marks
    // below.
    if (!ColumnMenu_) {
        ColumnMenu_ = new QMenu(this);
        const QString columns[] = {tr("&From"), tr("&To"), tr("&Subject"), tr("&Date"),
                                   tr("Si&ze")};
        for (int column = 0; column < kReviewColumns; ++column) {
            QAction* action = ColumnMenu_->addAction(columns[column]);
            action->setCheckable(true);
            // The column number stored here is read back when the check marks are refreshed.
            action->setData(column);
            connect(action, &QAction::triggered, this, [this, column] { ToggleColumn(column); });
        }
        ColumnMenu_->addSeparator();
        QMenu* sort = ColumnMenu_->addMenu(tr("Sort"));
        const struct {
            QString Caption;
            int Column;
        } entries[] = {{tr("&Message Status"), kSortStatus},
                       {columns[0], kColumnFrom},
                       {columns[1], kColumnTo},
                       {columns[2], kColumnSubject},
                       {columns[3], kColumnDate},
                       {columns[4], kColumnSize},
                       {tr("No Sort"), kSortNone}};
        for (const auto& entry : entries) {
            QAction* action = sort->addAction(entry.Caption);
            action->setCheckable(true);
            action->setData(entry.Column);
            // Copied out of the entry, because the lambda outlives the local entries array.
            const int column = entry.Column;
            connect(action, &QAction::triggered, this, [this, column] {
                // The sort entries keep the direction; No Sort starts ascending.
                if (column == kSortNone)
                    Model_->NoSort(Engine_.Env.Clock.Now());
                else
                    Model_->SortMailList(column, Engine_.Env.Clock.Now());
                UpdateSortIndicator();
            });
        }
    }
    QHeaderView* header = lvMail->horizontalHeader();
    // At the top level, the only action with a submenu is Sort. Every other action except the
    // separator is a column entry.
    for (QAction* action : ColumnMenu_->actions()) {
        if (QMenu* sort = action->menu()) {
            for (QAction* entry : sort->actions())
                entry->setChecked(entry->data().toInt() == Model_->SortColumn());
        } else if (!action->isSeparator()) {
            action->setChecked(!header->isSectionHidden(action->data().toInt()));
        }
    }
    return ColumnMenu_;
}

void TReviewPage::ToggleColumn(int column) {
    QHeaderView* header = lvMail->horizontalHeader();
    if (!header->isSectionHidden(column)) {
        header->hideSection(column); // the header keeps its width for showing it again
        return;
    }
    header->showSection(column);
    // A column shown at under the 10-pixel minimum set in the constructor is widened to 50 so it
    // can be seen and grabbed.
    if (header->sectionSize(column) < 10) header->resizeSection(column, 50);
}

} // namespace qm
