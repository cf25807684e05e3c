// The toolbar customisation dialog.
#include "ui/uCustomizeDialog.h"

#include "ui/uAccessible.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace qm {
namespace {

// Each list item stores its command's index into Available_, or -1 for a separator. FillAvailable
// and Chosen read it back to map rows to actions.
constexpr int kIndexRole = Qt::UserRole;

// With single selection, currentRow names the one item that Add, Remove and Move act on. The 16 x
// 16 icon size is also the size of the blank picture MakeItem gives separators.
QListWidget* MakeList(QWidget* parent, const QString& caption) {
    auto* list = Named(new QListWidget(parent), caption);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumSize(200, 240);
    list->setIconSize(QSize(16, 16));
    return list;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption) {
    return Named(new QPushButton(caption, parent), caption);
}

} // namespace

void SetToolbarCommands(QToolBar* bar, const QList<QAction*>& chosen) {
    // The bar's own separators go with the old layout; the commands belong to others.
    const QList<QAction*> before = bar->actions();
    // The actions were copied into before first, because clear only takes them off the bar and
    // does not delete them.
    bar->clear();
    for (QAction* action : before)
        if (action->isSeparator() && action->parent() == bar) action->deleteLater();
    for (QAction* action : chosen) {
        // A null entry stands for a separator, as Chosen produces.
        if (!action) {
            bar->addSeparator();
            continue;
        }
        bar->addAction(action);
        // A command new on the bar gets a button that screen readers can name.
        QWidget* button = bar->widgetForAction(action);
        // widgetForAction can return null, so only a real button is named, and an existing
        // accessible name is kept.
        if (button && button->accessibleName().isEmpty())
            button->setAccessibleName(AccessibleName(action->text()));
    }
}

TCustomizeDialog::TCustomizeDialog(QToolBar* bar, QList<QAction*> available, QWidget* parent)
    : QDialog(parent), Bar_(bar), Available_(std::move(available)) {
    // "Customize", and the toolbar's title when it has one.
    const QString title = AccessibleName(bar->windowTitle());
    setWindowTitle(title.isEmpty() ? tr("Customize") : tr("Customize") + " - " + title);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const QString availableCaption = tr("A&vailable commands:");
    const QString chosenCaption = tr("&Commands on the toolbar:");
    lvAvailable = MakeList(this, availableCaption);
    lvChosen = MakeList(this, chosenCaption);
    auto* availableLabel = new QLabel(availableCaption, this);
    availableLabel->setBuddy(lvAvailable);
    auto* chosenLabel = new QLabel(chosenCaption, this);
    chosenLabel->setBuddy(lvChosen);

    btnAdd = MakeButton(this, tr("&Add >"));
    btnRemove = MakeButton(this, tr("< &Remove"));
    btnSeparator = MakeButton(this, tr("Add &Separator"));
    btnUp = MakeButton(this, tr("Move &Up"));
    btnDown = MakeButton(this, tr("Move &Down"));
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* button : {btnAdd, btnRemove, btnSeparator})
        middle->addWidget(button);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(btnUp);
    right->addWidget(btnDown);
    right->addStretch(1);

    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(chosenLabel, 0, 2);
    grid->addWidget(lvAvailable, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(lvChosen, 1, 2);
    grid->addLayout(right, 1, 3);
    layout->addLayout(grid, 1);

    chkVisible = Named(new QCheckBox(tr("S&how this toolbar"), this), tr("S&how this toolbar"));
    chkVisible->setChecked(!bar->isHidden());
    layout->addWidget(chkVisible);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* button : buttons->buttons())
        Named(button, button->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The chosen list starts as the bar shows it now. Separators are stored as -1. Actions not in
    // Available_ get index -1 from indexOf and fail both tests, so they are dropped rather than
    // turned into separators.
    for (QAction* action : bar->actions()) {
        const int index = action->isSeparator() ? -1 : int(Available_.indexOf(action));
        if (action->isSeparator() || index >= 0) lvChosen->addItem(MakeItem(index));
    }
    // Must run after lvChosen is filled, since it leaves out every index found there.
    FillAvailable();

    connect(btnAdd, &QPushButton::clicked, this, &TCustomizeDialog::Add);
    connect(btnRemove, &QPushButton::clicked, this, &TCustomizeDialog::Remove);
    // The separator goes after the current row, or at row 0 when there is none. The following
    // setCurrentRow then selects the new item.
    connect(btnSeparator, &QPushButton::clicked, this, [this] {
        lvChosen->insertItem(lvChosen->currentRow() + 1, MakeItem(-1));
        lvChosen->setCurrentRow(lvChosen->currentRow() + 1);
    });
    connect(btnUp, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(btnDown, &QPushButton::clicked, this, [this] { Move(1); });
    connect(lvAvailable, &QListWidget::itemDoubleClicked, this, &TCustomizeDialog::Add);
    connect(lvChosen, &QListWidget::itemDoubleClicked, this, &TCustomizeDialog::Remove);
    connect(lvAvailable, &QListWidget::currentRowChanged, this, &TCustomizeDialog::UpdateButtons);
    connect(lvChosen, &QListWidget::currentRowChanged, this, &TCustomizeDialog::UpdateButtons);
    lvAvailable->setCurrentRow(0);
    lvChosen->setCurrentRow(0);
    // Called directly because an empty list may never emit currentRowChanged, which would leave
    // the buttons in their default state.
    UpdateButtons();
}

QListWidgetItem* TCustomizeDialog::MakeItem(int index) const {
    auto* item = new QListWidgetItem;
    if (index < 0) {
        // A blank icon keeps the separator's text in line with the commands' captions.
        QPixmap blank(lvChosen->iconSize());
        blank.fill(Qt::transparent);
        item->setIcon(QIcon(blank));
        item->setText(tr("(separator)"));
        // The disabled text brush greys the separator row so it stands apart from the commands.
        item->setForeground(lvChosen->palette().brush(QPalette::Disabled, QPalette::Text));
    } else {
        const QAction* action = Available_[index];
        item->setText(AccessibleName(action->text()));
        item->setIcon(action->icon());
        item->setToolTip(action->toolTip());
    }
    item->setData(kIndexRole, index);
    return item;
}

// The commands not on the toolbar, in their given order.
void TCustomizeDialog::FillAvailable() {
    // The current row is kept across the rebuild. With row 5 and 3 items left, the clamp selects
    // row 2. An emptied list gets -1, which means no current item.
    const int row = lvAvailable->currentRow();
    lvAvailable->clear();
    QList<int> chosen;
    for (int i = 0; i < lvChosen->count(); ++i)
        chosen << lvChosen->item(i)->data(kIndexRole).toInt();
    // Separators' -1 matches no index, so every command not on the toolbar comes back in the order
    // of Available_.
    for (int index = 0; index < Available_.size(); ++index)
        if (!chosen.contains(index)) lvAvailable->addItem(MakeItem(index));
    lvAvailable->setCurrentRow(std::min(row, lvAvailable->count() - 1));
}

void TCustomizeDialog::Add() {
    QListWidgetItem* item = lvAvailable->currentItem();
    if (!item) return;
    // The command is inserted after the current chosen row, or at row 0 when no row is current (-1
    // + 1).
    const int row = lvChosen->currentRow() + 1;
    lvChosen->insertItem(row, MakeItem(item->data(kIndexRole).toInt()));
    lvChosen->setCurrentRow(row);
    // Rebuilding takes the added command out of the available list. The kept row then selects the
    // command that followed it.
    FillAvailable();
    UpdateButtons();
}

void TCustomizeDialog::Remove() {
    const int row = lvChosen->currentRow();
    if (row < 0) return;
    // takeItem hands over ownership of the item, so it is deleted here.
    delete lvChosen->takeItem(row);
    // Removing the last row selects the new last row. Removing the only row leaves -1.
    lvChosen->setCurrentRow(std::min(row, lvChosen->count() - 1));
    FillAvailable();
    UpdateButtons();
}

void TCustomizeDialog::Move(int step) {
    const int row = lvChosen->currentRow();
    const int to = row + step;
    // Nothing moves without a current row or past either end. For example, Up on row 0 gives to =
    // -1 and returns.
    if (row < 0 || to < 0 || to >= lvChosen->count()) return;
    lvChosen->insertItem(to, lvChosen->takeItem(row));
    // setCurrentRow emits currentRowChanged, which is connected to UpdateButtons, so Up and Down
    // follow the moved item.
    lvChosen->setCurrentRow(to);
}

void TCustomizeDialog::UpdateButtons() {
    const int row = lvChosen->currentRow();
    btnAdd->setEnabled(lvAvailable->currentItem() != nullptr);
    btnRemove->setEnabled(row >= 0);
    btnUp->setEnabled(row > 0);
    // Down is enabled only while a row follows the current one. With 3 rows, row 2 disables it.
    btnDown->setEnabled(row >= 0 && row + 1 < lvChosen->count());
}

QList<QAction*> TCustomizeDialog::Chosen() const {
    QList<QAction*> chosen;
    for (int i = 0; i < lvChosen->count(); ++i) {
        const int index = lvChosen->item(i)->data(kIndexRole).toInt();
        // Separators come out as null, the form SetToolbarCommands expects.
        chosen << (index < 0 ? nullptr : Available_[index]);
    }
    return chosen;
}

bool TCustomizeDialog::BarVisible() const {
    return chkVisible->isChecked();
}

// Reads the dialog's current choices whether or not it was accepted, so the caller decides when to
// apply them.
void TCustomizeDialog::Apply() const {
    SetToolbarCommands(Bar_, Chosen());
    Bar_->setVisible(BarVisible());
}

} // namespace qm
