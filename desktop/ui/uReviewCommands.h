// The review page's commands: their actions on the Mail toolbar, in the message menu and on
// the keys, each run through the engine, and their enabling.
#pragma once

#include "review/uReviewList.h"

#include <QList>
#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

namespace qm {

class TEngine;
class TfrmPopMain;
class TReviewPage;

class TReviewCommands : public QObject {
    Q_OBJECT
public:
    // Puts the commands on the page's toolbar and list, and Stop in the window's status bar.
    TReviewCommands(TfrmPopMain& window, TReviewPage& page);

    // Enables the commands for the selection, the spam held by the account shown and the
    // engine's run state (a check, a deletion or a preview download); Stop shows only while a
    // check or a deletion runs. Called on every change of these: the host passes the engine's
    // announcements of its run state on to it.
    void UpdateEnabling();

    // The menu of a right click on the list; other commands join it.
    QMenu* MessageMenu() { return MessageMenu_; }
    // Every command the Mail toolbar may show, for its customisation: those it shows now,
    // then the others.
    QList<QAction*> ToolbarCommands() const;

    void actPreviewExecute();
    void actDeleteExecute();
    void actDeleteSpamExecute();
    void actMarkSpamExecute();
    void actUnmarkSpamExecute();
    void actSelectSpamExecute();
    void actMarkViewedExecute();
    void actAddToAllowListExecute();
    void actAddToBlockListExecute();
    // "Add Rule to Delete all mail from Sender" (spam false) and "Add Rule to mark messages
    // from Sender as Spam": asks, then makes a rule per sender and marks the rows as spam.
    void actAddSenderRuleExecute(bool spam);
    // Check (Shift held: a full check), Stop, and Escape (Stop, and to the tray when there
    // was no connection to close).
    void actCheckExecute();
    void btnStopClick();
    void EscapePressed();

    QAction* actPreview = nullptr;
    QAction* actNew = nullptr; // "&New": a new message in the mail client
    QAction* actDelete = nullptr;
    QAction* actDeleteSpam = nullptr;
    QAction* actMarkSpam = nullptr;
    QAction* actUnmarkSpam = nullptr;
    QAction* actSelectSpam = nullptr;
    QAction* actMarkViewed = nullptr;
    QAction* actAddToAllowList = nullptr;
    QAction* actAddToBlockList = nullptr;
    QAction* actAddDeleteRule = nullptr;
    QAction* actAddSpamRule = nullptr;
    QToolButton* btnSpam = nullptr; // the toolbar's "Spam" drop-down
    QToolButton* btnStop = nullptr;
    QAction* actCheck = nullptr; // the page's "&Check", disabled while a preview downloads

private:
    // 0, 1, or 2 for two or more selected rows: what the enabling asks, without listing a
    // selection of thousands at every change.
    int SelectedRowCount() const;
    // The selected rows in list order: their positions in the list and the rows.
    std::vector<int> SelectedPositions() const;
    std::vector<TReviewRow> SelectedRows() const;
    // Marks (spam) or unmarks the selection and shows the rows' new icons.
    void MarkSelection(bool spam);
    void AddSendersToList(bool block);
    void CheckShown(bool full);
    // Runs a user's command: what it throws is shown, never passed into Qt's event loop.
    void Run(const std::function<void()>& command);

    TfrmPopMain& Window_;
    TReviewPage& Page_;
    TEngine& Engine_;
    QMenu* MessageMenu_ = nullptr;
    QMenu* SpamMenu_ = nullptr;
};

} // namespace qm
