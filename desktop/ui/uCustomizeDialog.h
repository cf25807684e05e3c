// The toolbar customisation dialog: the user chooses which of the available commands a
// toolbar shows, and in what order, with separators between groups.
#pragma once

#include <QDialog>
#include <QList>

class QAction;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolBar;

namespace qm {

class TCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    // Starts from what bar shows now; available are the commands it may show.
    TCustomizeDialog(QToolBar* bar, QList<QAction*> available, QWidget* parent = nullptr);

    // The commands chosen, in order; null for a separator.
    QList<QAction*> Chosen() const;
    bool BarVisible() const;
    // Gives the toolbar the chosen commands and visibility (after OK).
    void Apply() const;

    QListWidget* AvailableList() { return lvAvailable; }
    QListWidget* ChosenList() { return lvChosen; }
    QPushButton* AddButton() { return btnAdd; }
    QPushButton* RemoveButton() { return btnRemove; }
    QPushButton* UpButton() { return btnUp; }
    QPushButton* DownButton() { return btnDown; }
    QPushButton* SeparatorButton() { return btnSeparator; }

private:
    QListWidgetItem* MakeItem(int index) const; // index into Available_, -1: separator
    void FillAvailable();
    void Add();
    void Remove();
    void Move(int step);
    void UpdateButtons();

    QToolBar* Bar_;
    QList<QAction*> Available_;
    QListWidget* lvAvailable = nullptr;
    QListWidget* lvChosen = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnSeparator = nullptr;
    QCheckBox* chkVisible = nullptr;
};

// Gives bar exactly the commands of chosen, in order (null: a separator).
void SetToolbarCommands(QToolBar* bar, const QList<QAction*>& chosen);

} // namespace qm
