// The review page's commands in the window: actions, their places and keys, their enabling.
#include "ui/uReviewCommands.h"

#include "checking/uCheckCycle.h"
#include "review/uDeleting.h"
#include "review/uMarking.h"
#include "review/uReviewCommands.h"
#include "review/uSenderRules.h"
#include "ui/uAccessible.h"
#include "ui/uCommandIcons.h"
#include "ui/uMain.h"
#include "ui/uPreviewCommand.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <utility>

namespace qm {
namespace {

QAction* MakeAction(QObject* parent, const QString& caption, const QString& hint = {}) {
    auto* action = new QAction(caption, parent);
    // The toolbar shows the caption with its accelerator, so Alt and the letter press it.
    action->setIconText(caption);
    if (!hint.isEmpty()) action->setToolTip(hint);
    action->setEnabled(false); // until a selection or the spam held enables it
    return action;
}

} // namespace

// Builds every action first, then places them on the toolbar, the list's menu and the keys, and
// ends with UpdateEnabling so the first state matches the selection and run state. Qt parents own
// the created objects: the actions belong to this object, the menus to the page, the list or the
// toolbar, and the shortcuts to the window or the list.
TReviewCommands::TReviewCommands(TfrmPopMain& window, TReviewPage& page)
    : QObject(&window), Window_(window), Page_(page), Engine_(window.Engine()) {
    actPreview = MakeAction(this, tr("&Preview"), tr("Preview the selected message"));
    actDelete = MakeAction(this, tr("&Delete"), tr("Delete selected messages from server"));
    actDeleteSpam = MakeAction(this, tr("Del &Spam"), tr("Delete messages marked as Spam"));
    actMarkSpam = MakeAction(this, tr("&Mark as Spam"));
    actMarkSpam->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    actUnmarkSpam = MakeAction(this, tr("&Unmark as Spam"));
    actUnmarkSpam->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actSelectSpam = MakeAction(this, tr("Select Spam &Messages"));
    actMarkViewed = MakeAction(this, tr("Mark as &Viewed"));
    // UpdateEnabling never sets this action or actNew, so both stay enabled from here on.
    actMarkViewed->setEnabled(true);
    actAddToAllowList = MakeAction(this, tr("Add sender to &Allow List"));
    actAddToBlockList = MakeAction(this, tr("Add sender to &Block List"));
    actAddDeleteRule = MakeAction(this, tr("Add Rule to Delete all mail from Sender"));
    actAddSpamRule = MakeAction(this, tr("Add Rule to mark messages from Sender as Spam"));
    actNew = MakeAction(this, tr("&New"), tr("Write a new message in the e-mail program"));
    actNew->setEnabled(true);
    // Each action is paired with its icon. The two rule commands reuse the Delete and Spam icons.
    const std::pair<QAction*, TCommandIcon> icons[] = {
        {actPreview, TCommandIcon::Preview},      {actDelete, TCommandIcon::Delete},
        {actDeleteSpam, TCommandIcon::Spam},      {actMarkSpam, TCommandIcon::Spam},
        {actUnmarkSpam, TCommandIcon::NotSpam},   {actSelectSpam, TCommandIcon::SelectAll},
        {actMarkViewed, TCommandIcon::MarkRead},  {actAddToAllowList, TCommandIcon::Allow},
        {actAddToBlockList, TCommandIcon::Block}, {actNew, TCommandIcon::New},
        {actAddDeleteRule, TCommandIcon::Delete}, {actAddSpamRule, TCommandIcon::Spam}};
    for (const auto& [action, icon] : icons)
        action->setIcon(CommandIcon(icon));
    // The keys work wherever the focus is in the window.
    for (QAction* action : {actMarkSpam, actUnmarkSpam})
        window.addAction(action);

    connect(actPreview, &QAction::triggered, this, &TReviewCommands::actPreviewExecute);
    connect(actDelete, &QAction::triggered, this, &TReviewCommands::actDeleteExecute);
    connect(actDeleteSpam, &QAction::triggered, this, &TReviewCommands::actDeleteSpamExecute);
    connect(actMarkSpam, &QAction::triggered, this, &TReviewCommands::actMarkSpamExecute);
    connect(actUnmarkSpam, &QAction::triggered, this, &TReviewCommands::actUnmarkSpamExecute);
    connect(actSelectSpam, &QAction::triggered, this, &TReviewCommands::actSelectSpamExecute);
    connect(actMarkViewed, &QAction::triggered, this, &TReviewCommands::actMarkViewedExecute);
    connect(actAddToAllowList, &QAction::triggered, this,
            &TReviewCommands::actAddToAllowListExecute);
    connect(actAddToBlockList, &QAction::triggered, this,
            &TReviewCommands::actAddToBlockListExecute);
    // Both rule commands share one handler, and the flag picks the rule kind: false deletes the
    // sender's mail, true marks it as spam.
    connect(actAddDeleteRule, &QAction::triggered, this,
            [this] { actAddSenderRuleExecute(false); });
    connect(actAddSpamRule, &QAction::triggered, this, [this] { actAddSenderRuleExecute(true); });
    // Runs through Run like the other commands, so an exception from the host is shown as an error
    // and the enabling is refreshed afterwards.
    connect(actNew, &QAction::triggered, this,
            [this] { Run([this] { Window_.Host().NewEmailMessage(); }); });

    // The Mail toolbar: "&Delete" and the "Spam" drop-down, before "&Check".
    QToolBar* toolbar = page.MailBar();
    // The page owns this action. Only its icon text and object name are set here, and its enabling
    // follows UpdateEnabling.
    actCheck = page.CheckAction();
    actCheck->setIconText(actCheck->text());
    // Shift with the key makes a full check, as Shift with a click does.
    auto* fullCheckKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), &window);
    connect(fullCheckKey, &QShortcut::activated, this, [this] { CheckShown(true); });
    toolbar->insertAction(actCheck, actDelete);
    toolbar->insertAction(actDelete, actPreview);
    // widgetForAction can return null, so each button is named only when the toolbar has one.
    if (QWidget* button = toolbar->widgetForAction(actPreview)) Named(button, actPreview->text());
    if (QWidget* button = toolbar->widgetForAction(actDelete)) Named(button, actDelete->text());
    SpamMenu_ = new QMenu(tr("Spam"), &page);
    SpamMenu_->addAction(actDeleteSpam);
    SpamMenu_->addSeparator();
    SpamMenu_->addAction(actMarkSpam);
    SpamMenu_->addAction(actUnmarkSpam);
    // MenuButtonPopup splits the button: its main part triggers the default action and its arrow
    // opens SpamMenu_.
    btnSpam = new QToolButton(toolbar);
    btnSpam->setDefaultAction(actDeleteSpam); // runs "Del Spam" and carries its caption
    btnSpam->setMenu(SpamMenu_);
    btnSpam->setPopupMode(QToolButton::MenuButtonPopup);
    // The button is added as a widget rather than through an action, so it takes the toolbar's
    // style and icon size here to look like its neighbours.
    btnSpam->setToolButtonStyle(toolbar->toolButtonStyle());
    btnSpam->setIconSize(toolbar->iconSize());
    Named(btnSpam, actDeleteSpam->text());
    // The toolbar stands for the button with this returned action. That action is what gets the
    // name, the caption and the icon below.
    QAction* spamButton = toolbar->insertWidget(actCheck, btnSpam);

    // The toolbar's commands by name, for its stored layout and the customise dialog, which
    // its context menu opens.
    actCheck->setObjectName("actCheck");
    toolbar->setObjectName("MailToolBar");
    actPreview->setObjectName("actPreview");
    actDelete->setObjectName("actDelete");
    spamButton->setObjectName("btnSpam");
    const std::pair<QAction*, const char*> names[] = {{actNew, "actNew"},
                                                      {actDeleteSpam, "actDeleteSpam"},
                                                      {actMarkSpam, "actMarkSpam"},
                                                      {actUnmarkSpam, "actUnmarkSpam"},
                                                      {actSelectSpam, "actSelectSpam"},
                                                      {actMarkViewed, "actMarkViewed"},
                                                      {actAddToAllowList, "actAddToAllowList"},
                                                      {actAddToBlockList, "actAddToBlockList"},
                                                      {actAddDeleteRule, "actAddDeleteRule"},
                                                      {actAddSpamRule, "actAddSpamRule"}};
    for (const auto& [action, name] : names)
        action->setObjectName(name);
    // The widget's action has no caption of its own, so it gets "Spam" and the Del Spam icon for
    // anything that lists the toolbar's actions.
    spamButton->setText(tr("Spam"));
    spamButton->setIcon(actDeleteSpam->icon());
    auto* toolbarMenu = new QMenu(toolbar);
    QAction* customize = toolbarMenu->addAction(tr("&Customize..."));
    customize->setObjectName("actCustomize");
    connect(customize, &QAction::triggered, this,
            [this, toolbar] { Run([this, toolbar] { Window_.CustomizeToolbar(toolbar); }); });
    // CustomContextMenu makes the toolbar emit the request with a local position, which the lambda
    // maps to screen coordinates for the popup.
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        toolbar, &QWidget::customContextMenuRequested, this,
        [toolbar, toolbarMenu](const QPoint& at) { toolbarMenu->popup(toolbar->mapToGlobal(at)); });

    // The message menu of the list.
    QTableView* list = page.MailList();
    MessageMenu_ = new QMenu(list);
    MessageMenu_->addAction(actPreview);
    MessageMenu_->addAction(actDelete);
    MessageMenu_->addSeparator();
    QMenu* spam = MessageMenu_->addMenu(tr("Spam"));
    spam->addAction(actMarkSpam);
    spam->addAction(actUnmarkSpam);
    spam->addSeparator();
    spam->addAction(actSelectSpam);
    QMenu* lists = MessageMenu_->addMenu(tr("Lists"));
    lists->addAction(actAddToAllowList);
    lists->addAction(actAddToBlockList);
    // The rule commands' submenu is hidden; toolbar customisation reaches them.
    QMenu* rules = MessageMenu_->addMenu(tr("Rules"));
    rules->addAction(actAddDeleteRule);
    rules->addAction(actAddSpamRule);
    rules->menuAction()->setVisible(false);
    // For a scroll area such as the table, the request comes in viewport coordinates, so the
    // mapping below goes through the viewport.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
        MessageMenu_->popup(list->viewport()->mapToGlobal(at));
    });
    // The Delete key in the list deletes, as the command does.
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), list);
    // WidgetShortcut limits the key to the list having focus, so Delete typed in another field of
    // the window does not delete messages.
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, actDelete, &QAction::trigger);
    // A double click, Space and Enter on a row preview it (the action does nothing while
    // it is disabled).
    connect(list, &QAbstractItemView::doubleClicked, actPreview, &QAction::trigger);
    // Return is the main key and Enter the keypad one, so both are bound.
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* previewKey = new QShortcut(QKeySequence(key), list);
        previewKey->setContext(Qt::WidgetShortcut);
        connect(previewKey, &QShortcut::activated, actPreview, &QAction::trigger);
    }
    // Every selection change re-runs the enabling, including the change made by Select Spam
    // Messages.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TReviewCommands::UpdateEnabling);

    // Stop beside the progress bar, shown while a check or a deletion runs; Escape anywhere
    // in the window.
    btnStop = Named(new QToolButton(&window), tr("Stop"));
    btnStop->setText(tr("Stop"));
    btnStop->setToolTip(tr("Stop and disconnect."));
    btnStop->hide();
    window.statusBar()->addPermanentWidget(btnStop);
    connect(btnStop, &QToolButton::clicked, this, &TReviewCommands::btnStopClick);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    connect(escape, &QShortcut::activated, this, &TReviewCommands::EscapePressed);
    UpdateEnabling();
}

// Starts with the toolbar's current actions in their order, leaving out separators, then appends
// the remaining commands. contains() stops an action from being listed twice: an actNew already
// placed on the bar keeps its toolbar position.
QList<QAction*> TReviewCommands::ToolbarCommands() const {
    QList<QAction*> commands;
    for (QAction* action : Page_.MailBar()->actions())
        if (!action->isSeparator()) commands << action;
    for (QAction* action :
         {actNew, actDeleteSpam, actMarkSpam, actUnmarkSpam, actSelectSpam, actMarkViewed,
          actAddToAllowList, actAddToBlockList, actAddDeleteRule, actAddSpamRule})
        if (!commands.contains(action)) commands << action;
    return commands;
}

void TReviewCommands::UpdateEnabling() {
    TReviewSituation situation;
    situation.SelectedRows = SelectedRowCount();
    // With no account shown, SpamHeld keeps its default from TReviewSituation.
    if (const TAccountItem* account = Engine_.Config.Accounts.Find(Page_.ShownAccountId()))
        situation.SpamHeld = CountSpam(*account);
    // The preview has a Stop of its own; the status bar's is for checks and deletions.
    situation.Running = Engine_.Env.Run.Checking() || Engine_.Env.Run.Deleting();
    situation.Previewing = Engine_.Env.Run.Running(TActivity::Previewing);
    const TReviewEnabling enabling = ReviewEnabling(situation);
    actPreview->setEnabled(enabling.Preview);
    actCheck->setEnabled(enabling.Check);
    // The page may have no Check All button, and then only actCheck follows enabling.Check.
    if (QPushButton* checkAll = Page_.CheckAllButton()) checkAll->setEnabled(enabling.Check);
    actDelete->setEnabled(enabling.Delete);
    actAddToAllowList->setEnabled(enabling.AddToAllowList);
    actAddToBlockList->setEnabled(enabling.AddToBlockList);
    actAddDeleteRule->setEnabled(enabling.AddRules);
    actAddSpamRule->setEnabled(enabling.AddRules);
    actMarkSpam->setEnabled(enabling.MarkSpam);
    actUnmarkSpam->setEnabled(enabling.UnmarkSpam);
    actDeleteSpam->setEnabled(enabling.DeleteSpam);
    actSelectSpam->setEnabled(enabling.SelectSpam);
    btnSpam->setEnabled(enabling.SpamMenu);
    SpamMenu_->setEnabled(enabling.SpamMenu);
    btnStop->setVisible(enabling.Stop);
}

// Gives 0, 1 or 2 without building the full row list. For example, rows 3 and 5 as two one-row
// ranges give {3}, then {3, 5}, so the result is 2. A single range over rows 2 to 4 has height 3
// and returns 2 at once. A set is used so two ranges on the same row count once.
int TReviewCommands::SelectedRowCount() const {
    const QItemSelectionModel* selection = Page_.MailList()->selectionModel();
    if (!selection) return 0;
    // The list selects whole rows, so each range is a run of rows: a range of several rows
    // settles it at once; only ranges of one row each need their rows told apart.
    const QItemSelection ranges = selection->selection();
    std::set<int> rows;
    for (const QItemSelectionRange& range : ranges) {
        if (range.height() > 1) return 2;
        rows.insert(range.top());
        if (rows.size() > 1) return 2;
    }
    return static_cast<int>(rows.size());
}

// selectedRows() returns the rows in selection order, and sorting puts them in list order.
// Clicking rows 7 then 2 gives {2, 7}.
std::vector<int> TReviewCommands::SelectedPositions() const {
    std::vector<int> positions;
    const QItemSelectionModel* selection = Page_.MailList()->selectionModel();
    if (!selection) return positions;
    for (const QModelIndex& index : selection->selectedRows())
        positions.push_back(index.row());
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Each row is copied out of the model, in the same order as SelectedPositions.
std::vector<TReviewRow> TReviewCommands::SelectedRows() const {
    std::vector<TReviewRow> rows;
    for (int position : SelectedPositions())
        rows.push_back(Page_.Model().Row(position));
    return rows;
}

// Only std::exception is caught and shown. UpdateEnabling runs whether or not the command threw.
void TReviewCommands::Run(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        Window_.Host().ShowError("Quillmarsh", error.what());
    }
    UpdateEnabling();
}

void TReviewCommands::actPreviewExecute() {
    Run([this] { PreviewSelected(Window_); });
}

void TReviewCommands::actDeleteExecute() {
    // The rows are captured before Run. The lambda holds them by reference, which is fine because
    // Run calls it before returning.
    const std::vector<TReviewRow> rows = SelectedRows();
    Run([&] { DeleteSelectedRows(Engine_, Page_.ShownAccountId(), rows); });
}

void TReviewCommands::actDeleteSpamExecute() {
    // The account id is taken up front. After the deletion, the list is refreshed only if the page
    // still shows that same account.
    const TAccountId id = Page_.ShownAccountId();
    if (id == kNoAccount) return;
    Run([&] {
        DeleteSpam(Engine_, id, Engine_.Config.Options.DeleteConfirm);
        if (Page_.ShownAccountId() == id) Window_.RefreshList(Engine_.Config.NumberOf(id));
    });
}

// positions and rows are built in step, so MarkSpam's changed.Index, an index into rows, maps back
// to a list row. With positions {4, 9}, Index 1 updates row 9. This method refreshes the enabling
// itself instead of going through Run.
void TReviewCommands::MarkSelection(bool spam) {
    TAccountItem* account = Engine_.Config.Accounts.Find(Page_.ShownAccountId());
    if (!account) return;
    const std::vector<int> positions = SelectedPositions();
    std::vector<TReviewRow> rows;
    for (int position : positions)
        rows.push_back(Page_.Model().Row(position));
    for (const TRowIcon& changed : MarkSpam(*account, rows, spam))
        Page_.Model().SetStatusIcon(positions[changed.Index], changed.StatusIcon);
    UpdateEnabling();
}

void TReviewCommands::actMarkSpamExecute() {
    MarkSelection(true);
}

void TReviewCommands::actUnmarkSpamExecute() {
    MarkSelection(false);
}

// Builds every row in list order, so the positions SpamRows returns are list rows. Each one is
// selected from its first column to its last. The selection change then triggers UpdateEnabling.
void TReviewCommands::actSelectSpamExecute() {
    TAccountItem* account = Engine_.Config.Accounts.Find(Page_.ShownAccountId());
    if (!account) return;
    TReviewListModel& model = Page_.Model();
    std::vector<TReviewRow> rows;
    rows.reserve(static_cast<size_t>(model.rowCount()));
    for (int i = 0; i < model.rowCount(); ++i)
        rows.push_back(model.Row(i));
    QItemSelection spam;
    for (size_t position : SpamRows(*account, rows)) {
        const int row = static_cast<int>(position);
        spam.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
    }
    // Rows already selected stay selected.
    Page_.MailList()->selectionModel()->select(spam, QItemSelectionModel::Select |
                                                         QItemSelectionModel::Rows);
}

void TReviewCommands::actMarkViewedExecute() {
    Run([this] { MarkAllViewed(Engine_); });
}

// block false adds to the Allow List and true to the Block List. Changed rows map back to list
// rows through positions, as in MarkSelection.
void TReviewCommands::AddSendersToList(bool block) {
    const TAccountId id = Page_.ShownAccountId();
    const std::vector<int> positions = SelectedPositions();
    const std::vector<TReviewRow> rows = SelectedRows();
    Run([&] {
        for (const TRowIcon& changed : AddSendersOfRows(Engine_.Filter, id, rows, block))
            Page_.Model().SetStatusIcon(positions[changed.Index], changed.StatusIcon);
    });
}

void TReviewCommands::actAddToAllowListExecute() {
    AddSendersToList(false);
}

void TReviewCommands::actAddToBlockListExecute() {
    AddSendersToList(true);
}

// With no account or no selection, an error is shown. With no senders, or when the user answers
// No, nothing happens.
void TReviewCommands::actAddSenderRuleExecute(bool spam) {
    const TAccountId id = Page_.ShownAccountId();
    const std::vector<int> positions = SelectedPositions();
    if (id == kNoAccount || positions.empty()) {
        Window_.Host().ShowError("Quillmarsh", tr("No message selected.").toStdString());
        return;
    }
    const std::vector<TReviewRow> rows = SelectedRows();
    const std::vector<std::string> senders = RuleSenders(rows);
    if (senders.empty() || !Window_.Host().AskYesNo(SenderRuleQuestion(senders, spam))) return;
    Run([&] {
        for (const TRowIcon& changed : AddSenderRules(Engine_.Filter, id, rows, senders, spam))
            Page_.Model().SetStatusIcon(positions[changed.Index], changed.StatusIcon);
    });
}

void TReviewCommands::actCheckExecute() {
    // Reads Shift at the moment of triggering, so a click with Shift held makes a full check.
    CheckShown(QApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void TReviewCommands::CheckShown(bool full) {
    Run([this, full] { CheckShownAccount(Engine_, full); });
}

void TReviewCommands::btnStopClick() {
    // Refreshes the enabling after stopping, so Stop hides and Check comes back.
    StopChecking(Engine_.Config);
    UpdateEnabling();
}

void TReviewCommands::EscapePressed() {
    // Connection state is read before stopping, because stopping would close the connection. The
    // first Escape during a check only stops it, and an Escape with nothing connected hides the
    // window to the tray.
    const bool connected = AnyConnected(Engine_.Config);
    btnStopClick();
    if (!connected) Window_.HideToTray();
}

} // namespace qm
