// The Allow/Block page: the allow and block lists in two text boxes, one entry per line,
// with their save, cancel and the question when the user leaves with unsaved edits.
#pragma once

#include "checking/uEngine.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace qm {

class TQtHost;

class TAllowBlockPage : public QWidget {
    Q_OBJECT
public:
    TAllowBlockPage(TEngine& engine, TQtHost& host, QWidget* parent);

    // Shows the page afresh: the boxes from the lists, nothing changed.
    void ShowLists();
    // "Save Lists" and "Cancel"; each returns whether it went through. A refusal (a check
    // runs) or a file that cannot be written is shown, and the edits stay in the boxes.
    bool SaveLists();
    bool CancelLists();
    // Whether the page may be left: with unsaved edits the user is asked to save them
    // (Yes saves, No cancels); false when that was refused, so the edits stay on show.
    bool Leave();
    bool Changed() const;
    // The engine goes before the widgets: from now on the boxes' focus and edits do nothing.
    void Detach();

    QPlainTextEdit* AllowBox() { return edWhiteList; }
    QPlainTextEdit* BlockBox() { return edBlackList; }
    QPushButton* SaveButton() { return btnSaveLists; }
    QPushButton* CancelButton() { return btnCancelLists; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListEdited();
    // A box's lines become its list in memory, so the next check filters with them. While a
    // check runs the lines wait in the box for the next time it loses the focus, or the save.
    void ApplyBox(bool block);
    void EnableButtons(bool changed);
    void ShowFailure(const std::exception& error);

    TEngine& Engine_;
    TQtHost& Host_;
    bool Filling_ = false;
    QPlainTextEdit* edWhiteList = nullptr;
    QPlainTextEdit* edBlackList = nullptr;
    QSplitter* Splitter_ = nullptr;
    QPushButton* btnSaveLists = nullptr;
    QPushButton* btnCancelLists = nullptr;
};

} // namespace qm
