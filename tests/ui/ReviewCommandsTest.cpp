// The review page's commands in the main window, its dialogs scripted, over a data folder
// with junk entries and held messages: Delete with and without its confirmation, Del Spam,
// the spam marks, Mark as Viewed, the two "Add sender to" commands, their enabling and keys,
// and what they do while a check runs.
#include "filtering/uJunkStore.h"
#include "review/uReviewList.h"
#include "ui/uMain.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace qm;
using TAnswer = TDialogs::TAnswer;

namespace {

// Nothing listens on port 1: a check or a deletion fails at once with a refused connection.
const char* const kOptions =
    "[Options]\r\nNumAccounts=2\r\n"
    "[Account1]\r\nName=Work\r\nServer=127.0.0.1\r\nPort=1\r\nEnabled=1\r\n"
    "[Account2]\r\nName=Home\r\nServer=127.0.0.1\r\nPort=1\r\nEnabled=1\r\n";

class TWindow {
public:
    QTemporaryDir Dir;
    test::TScriptedDialogs Dialogs;
    std::unique_ptr<TfrmPopMain> Window;
    std::vector<std::string> JunkFiles; // newest first, as the list shows them

    TWindow() {
        Window = std::make_unique<TfrmPopMain>(test::DataFolderIn(Dir, kOptions), Dialogs);
        TEngine& engine = Window->Engine();
        // Two junk entries, then messages 1..3 held: 3 from a second sender, 2 protected.
        TAccountItem& work = engine.Config.Account(engine.Config.IdAt(1));
        for (const char* sender : {"old@junk.example", "new@junk.example"}) {
            const TJunkEntry& entry = AddJunkEntry(engine.Filter, work, sender, "me@example.com",
                                                   std::string("Offer from ") + sender, 46000, 2);
            SaveJunkFile(engine.Filter, entry, "From: " + std::string(sender) + "\r\n\r\nBuy.\r\n");
            JunkFiles.insert(JunkFiles.begin(), entry.FileName);
        }
        for (int i = 1; i <= 3; ++i) {
            TMailItem& item = work.Mail.Add();
            item.MsgNum = i;
            item.MsgID = "<m" + std::to_string(i) + "@example.com>";
            item.FromAddress = i == 3 ? "carol@example.com" : "bob@example.com";
            item.From = item.FromAddress;
            item.Subject = "Subject " + std::to_string(i);
            item.Priority = 2;
            item.Protected = i == 2;
        }
        TMailItem& home = engine.Config.Account(engine.Config.IdAt(2)).Mail.Add();
        home.MsgNum = 1;
        home.MsgID = "<h1@example.com>";
        Window->RefreshList(1);
    }
    // Keys reach shortcuts only in the active window.
    bool Activate() {
        Window->show();
        Window->activateWindow();
        return QTest::qWaitForWindowActive(Window.get());
    }
    TEngine& Engine() { return Window->Engine(); }
    TReviewCommands& Commands() { return Window->Commands(); }
    TReviewListModel& Model() { return Window->Review().Model(); }
    QTableView* List() { return Window->Review().MailList(); }
    // Selects exactly these rows of the list.
    void Select(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = List()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(Model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (const QModelIndex& index : List()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<int> Icons() {
        std::vector<int> icons;
        for (int row = 0; row < Model().rowCount(); ++row)
            icons.push_back(Model().Row(row).StatusIcon);
        return icons;
    }
    bool JunkFileExists(const std::string& name) {
        return QFile::exists(Dir.filePath("program/Junk/" + QString::fromStdString(name)));
    }
    std::vector<std::string> Questions() {
        std::vector<std::string> texts;
        for (const auto& box : Dialogs.Boxes)
            if (box.Kind == "question") texts.push_back(box.Text);
        return texts;
    }
    QString ListFile(const char* name) {
        QFile file(Dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

class ReviewCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // The commands on rows follow the selection; the spam commands follow the spam held.
    void EnablingFollowsTheSelectionAndTheSpamHeld() {
        TWindow w;
        TReviewCommands& c = w.Commands();
        QCOMPARE(w.Model().rowCount(), 5);
        const auto onRows = {c.actDelete, c.actMarkSpam, c.actUnmarkSpam, c.actAddToAllowList,
                             c.actAddToBlockList};
        for (QAction* action : onRows)
            QVERIFY(!action->isEnabled());
        QVERIFY(!c.actDeleteSpam->isEnabled());
        QVERIFY(!c.actSelectSpam->isEnabled());
        QVERIFY(!c.btnSpam->isEnabled());
        w.Select({0, 3});
        for (QAction* action : onRows)
            QVERIFY(action->isEnabled());
        QVERIFY(!c.actDeleteSpam->isEnabled());
        QVERIFY(c.btnSpam->isEnabled()); // the drop-down holds Mark and Unmark
        w.Select({});
        QVERIFY(!c.actDelete->isEnabled());

        // A refresh of a list whose account holds spam enables Del Spam and Select Spam.
        w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Mail.Items(0).Spam = true;
        w.Window->RefreshList(1);
        QVERIFY(c.actDeleteSpam->isEnabled());
        QVERIFY(c.actSelectSpam->isEnabled());
        QVERIFY(c.btnSpam->isEnabled());

        // The toolbar holds Preview, Delete and the Spam drop-down before Check, each named.
        QToolBar* toolbar = w.Window->Review().MailBar();
        QStringList captions;
        for (QAction* action : toolbar->actions())
            captions << action->text();
        QCOMPARE(captions, QStringList({"&Preview", "&Delete", "Spam", "&Check"}));
        QCOMPARE(c.btnSpam->accessibleName(), QString("Del Spam"));
        QCOMPARE(toolbar->widgetForAction(c.actDelete)->accessibleName(), QString("Delete"));
    }

    void MarkUnmarkAndSelectSpam() {
        TWindow w;
        TReviewCommands& c = w.Commands();
        // Rows: junk 0 and 1, then messages 1, 2 (protected) and 3.
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 2}));

        // A junk row first: nothing is marked.
        w.Select({1, 2, 4});
        c.actMarkSpam->trigger();
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 2}));
        QVERIFY(!c.actDeleteSpam->isEnabled());

        // Server rows, by the key: the icons change in place, Del Spam comes on.
        QVERIFY(w.Activate());
        w.Select({3, 4});
        QTest::keyClick(w.Window.get(), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 10, 10}));
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Mail.FindByMsgNum(2)->Spam);
        QVERIFY(c.actDeleteSpam->isEnabled());
        QVERIFY(c.actSelectSpam->isEnabled());

        // Select Spam adds the spam rows to the selection.
        w.Select({0});
        c.actSelectSpam->trigger();
        QCOMPARE(w.SelectedRows(), (std::vector<int>{0, 3, 4}));

        // Unmarking one leaves spam held; the last one turns Del Spam off again.
        w.Select({3});
        c.actUnmarkSpam->trigger();
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 10}));
        QVERIFY(c.actDeleteSpam->isEnabled());
        w.Select({4});
        QTest::keyClick(w.Window.get(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 2}));
        QVERIFY(!c.actDeleteSpam->isEnabled());
        QVERIFY(!c.actSelectSpam->isEnabled());
        w.Select({});
        c.actSelectSpam->trigger(); // disabled: nothing is selected
        QVERIFY(w.SelectedRows().empty());
    }

    // A refresh after a check keeps the selection and the current row on the same junk
    // entries and messages, although a new junk entry moved the junk rows' keys and a message
    // that left the server numbered the others anew.
    void ARefreshKeepsTheSelectionOnItsMessages() {
        TWindow w;
        // Rows: junk 0 (newest) and 1, then messages 1, 2 and 3.
        w.Select({0, 3, 4});
        QItemSelectionModel* selection = w.List()->selectionModel();
        selection->setCurrentIndex(w.Model().index(4, 2), QItemSelectionModel::NoUpdate);

        TEngine& engine = w.Engine();
        TAccountItem& work = engine.Config.Account(engine.Config.IdAt(1));
        AddJunkEntry(engine.Filter, work, "newer@junk.example", "me@example.com", "Later", 46001,
                     1);
        work.Mail.Items(0).MsgNum = -1; // message 1 left the server
        work.Mail.DeleteUnmatched();
        work.Mail.Items(0).MsgNum = 1;
        work.Mail.Items(1).MsgNum = 2;
        w.Window->RefreshList(1);

        // Rows: the new junk entry, the two before, then <m2> as 1 and <m3> as 2.
        QCOMPARE(w.Model().rowCount(), 5);
        QCOMPARE(w.SelectedRows(), (std::vector<int>{1, 3, 4}));
        QCOMPARE(w.Model().Row(1).FileName, w.JunkFiles[0]);
        QCOMPARE(engine.Config.Account(engine.Config.IdAt(1))
                     .Mail.FindByMsgNum(w.Model().Row(4).Key)
                     ->MsgID,
                 std::string("<m3@example.com>"));
        QCOMPARE(selection->currentIndex(), w.Model().index(4, 2));
        QVERIFY(w.Commands().actDelete->isEnabled());

        // Sorted the other way round, the same messages stay selected.
        w.Model().HeaderClicked(kColumnSubject, engine.Env.Clock.Now());
        w.Model().HeaderClicked(kColumnSubject, engine.Env.Clock.Now());
        w.Window->RefreshList(1);
        QCOMPARE(w.SelectedRows(), (std::vector<int>{0, 1, 3}));
        QCOMPARE(w.Model().Row(0).Cells[kColumnSubject], std::string("Subject 3"));
        QCOMPARE(selection->currentIndex().row(), 0);

        // A selected message that left is no longer selected; another account's list starts
        // without a selection.
        work.Mail.Items(1).MsgNum = -1; // <m3>
        work.Mail.DeleteUnmatched();
        w.Window->RefreshList(1);
        QCOMPARE(w.SelectedRows(), (std::vector<int>{0, 2})); // <m2>, the junk entry
        QVERIFY(!selection->currentIndex().isValid());
        w.Window->Review().AccountTabs()->setCurrentIndex(1);
        QVERIFY(w.SelectedRows().empty());
    }

    // Junk rows are removed from the junk store, at once or after the question.
    void DeleteJunkRowsWithAndWithoutConfirmation() {
        TWindow w;
        TReviewCommands& c = w.Commands();
        const std::string newest = w.JunkFiles[0];
        const std::string oldest = w.JunkFiles[1];

        // DeleteConfirm on: No keeps everything, and no check runs.
        w.Engine().Config.Options.DeleteConfirm = true;
        w.Select({0});
        w.Dialogs.NextAnswers = {TAnswer::No};
        c.actDelete->trigger();
        QVERIFY(w.JunkFileExists(newest));
        QCOMPARE(w.Questions().size(), size_t(1));
        QCOMPARE(QString::fromStdString(w.Questions()[0]),
                 QString("Delete Message from Server? \r\n\r\nFrom: new@junk.example\r\n"
                         "Subject: Offer from new@junk.example"));
        QCOMPARE(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Status, std::string());

        // Yes: the entry and its file go, the account is checked again, the list rebuilt.
        w.Dialogs.NextAnswers = {TAnswer::Yes};
        c.actDelete->trigger();
        QVERIFY(!w.JunkFileExists(newest));
        QCOMPARE(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).JunkList.size(), size_t(1));
        QCOMPARE(w.Model().rowCount(), 4);
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).HasError); // the re-check
                                                                                // found no server

        // DeleteConfirm off, by the Delete key in the list: no question.
        w.Engine().Config.Options.DeleteConfirm = false;
        w.Dialogs.Boxes.clear();
        QVERIFY(w.Activate());
        w.Select({0});
        w.List()->setFocus();
        QTest::keyClick(w.List(), Qt::Key_Delete);
        QVERIFY(!w.JunkFileExists(oldest));
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).JunkList.empty());
        QVERIFY(w.Questions().empty());
        QCOMPARE(w.Model().rowCount(), 3);
    }

    // Several rows, by the toolbar's accelerator: one question with their number; No deletes
    // nothing.
    void DeleteSeveralRowsAsksOnce() {
        TWindow w;
        w.Engine().Config.Options.DeleteConfirm = true;
        QVERIFY(w.Activate());
        w.Select({0, 1, 2});
        w.Dialogs.NextAnswers = {TAnswer::No};
        QTest::keyClick(w.Window.get(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(!w.Questions().empty()); // the button is pressed as if clicked
        QCOMPARE(w.Questions(),
                 std::vector<std::string>{
                     "Delete Messages from Server? \r\n\r\nNumber of selected messages: 3\r\n"
                     "This will delete all these selected messages."});
        QVERIFY(w.JunkFileExists(w.JunkFiles[0]));
        QVERIFY(w.JunkFileExists(w.JunkFiles[1]));
        QCOMPARE(w.Model().rowCount(), 5);
    }

    // Del Spam asks with the number of spam messages it would delete (not the important
    // ones) when DeleteConfirm is on; No leaves the list as it was.
    void DeleteSpamAsksFirst() {
        TWindow w;
        TAccountItem& work = w.Engine().Config.Account(w.Engine().Config.IdAt(1));
        work.Mail.Items(0).Spam = true;
        work.Mail.Items(2).Spam = true;
        work.Mail.Items(2).Important = true;
        w.Window->RefreshList(1);
        w.Engine().Config.Options.DeleteConfirm = true;
        w.Dialogs.NextAnswers = {TAnswer::No};
        w.Commands().actDeleteSpam->trigger();
        QCOMPARE(w.Questions(), std::vector<std::string>{
                                    "Delete Spam from Server? \r\n\r\nNumber of messages "
                                    "marked as Spam: 1\r\nThis will delete all these messages."});
        QCOMPARE(w.Model().rowCount(), 5);
        QVERIFY(!work.HasError); // no connection was tried
    }

    void MarkAsViewedMarksEveryAccount() {
        TWindow w;
        w.Commands().actMarkViewed->trigger();
        for (int n = 1; n <= 2; ++n)
            for (const TMailItem& item : w.Engine().Config.Account(w.Engine().Config.IdAt(n)).Mail)
                QVERIFY(item.Viewed);
        QCOMPARE(w.Engine().Config.Account(w.Engine().Config.IdAt(2)).ViewedMsgIDs,
                 std::vector<std::string>{"<h1@example.com>"});
    }

    // A list on screen counts as seen, as does entering the review page or showing the window.
    void AListOnScreenBecomesViewed() {
        TWindow w;
        w.Window->RefreshList(1); // not shown yet: nothing becomes viewed
        QVERIFY(!w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Mail.Items(0).Viewed);
        w.Window->ShowMainWindow();
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Mail.Items(0).Viewed);
        QVERIFY(!w.Engine().Config.Account(w.Engine().Config.IdAt(2)).Mail.Items(0).Viewed);
        w.Window->Review().AccountTabs()->setCurrentIndex(1);
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(2)).Mail.Items(0).Viewed);
    }

    void AddSendersToTheLists() {
        TWindow w;
        TReviewCommands& c = w.Commands();
        w.Select({1, 2, 4}); // a junk row and two messages
        c.actAddToAllowList->trigger();
        QCOMPARE(w.ListFile("WhiteList.dat"),
                 QString("bob@example.com\r\ncarol@example.com\r\nold@junk.example\r\n"));
        QCOMPARE(QString::fromStdString(w.Dialogs.Boxes.back().Text),
                 QString("Added to the White List:\r\nbob@example.com\r\ncarol@example.com\r\n"
                         "old@junk.example\r\n"));

        // The block list asks first; with BlackListSpam the messages are marked as spam.
        w.Engine().Config.Options.BlackListSpam = true;
        w.Select({0, 4});
        w.Dialogs.NextAnswers = {TAnswer::No};
        c.actAddToBlockList->trigger();
        QVERIFY(!QFile::exists(w.Dir.filePath("BlackList.dat")));
        w.Dialogs.NextAnswers = {TAnswer::Yes};
        c.actAddToBlockList->trigger();
        QCOMPARE(w.ListFile("BlackList.dat"), QString("carol@example.com\r\nnew@junk.example\r\n"));
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 2})); // a junk row came first
        w.Select({4});
        w.Dialogs.NextAnswers = {TAnswer::Yes};
        c.actAddToBlockList->trigger();
        QCOMPARE(w.Icons(), (std::vector<int>{18, 18, 2, 12, 10}));
        QVERIFY(c.actDeleteSpam->isEnabled());
    }

    // F5 checks the account shown; Shift+F5 makes it a full check, which later checks keep.
    void CheckKeys() {
        TWindow w;
        QVERIFY(w.Activate());
        QTest::keyClick(w.Window.get(), Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(w.Engine().ForceFullCheck);
        QVERIFY(w.Engine().Config.Account(w.Engine().Config.IdAt(1)).HasError); // it ran, and found
                                                                                // no server
        QTest::keyClick(w.Window.get(), Qt::Key_F5);
        QVERIFY(!w.Engine().ForceFullCheck);
    }

    // The commands follow the engine's run state the moment it changes, told rather than
    // polled: no timer runs and no turn of the event loop is needed. A preview download
    // disables Check, Check All and Preview and leaves Stop to its own window; Stop shows
    // while a check or a deletion runs, also nested, and goes as the last run ends.
    void EnablingFollowsTheRunState() {
        TWindow w;
        TReviewCommands& commands = w.Commands();
        QPushButton* checkAll = w.Window->Review().CheckAllButton();
        QVERIFY(commands.findChildren<QTimer*>().isEmpty());
        w.Select({2});
        auto idle = [&] {
            return commands.actCheck->isEnabled() && checkAll->isEnabled() &&
                   commands.actPreview->isEnabled() && commands.btnStop->isHidden();
        };
        QVERIFY(idle());
        {
            const auto previewing = w.Engine().Env.Run.Enter(TActivity::Previewing);
            QVERIFY(!commands.actCheck->isEnabled());
            QVERIFY(!checkAll->isEnabled());
            QVERIFY(!commands.actPreview->isEnabled());
            QVERIFY(commands.btnStop->isHidden());
        }
        QVERIFY(idle());
        {
            const auto checking = w.Engine().Env.Run.Enter(TActivity::Checking);
            QVERIFY(!commands.btnStop->isHidden());
            QVERIFY(commands.actCheck->isEnabled()); // a second check is refused with a notice
            {
                const auto deleting = w.Engine().Env.Run.Enter(TActivity::Deleting);
                QVERIFY(!commands.btnStop->isHidden());
            }
            QVERIFY(!commands.btnStop->isHidden());
        }
        QVERIFY(idle());
    }

    // While a check runs: Check is refused without a box, Delete with the balloon, the
    // lists cannot change; Stop shows, and Escape asks the run to end.
    void WhileACheckRuns() {
        TWindow w;
        TEngine& engine = w.Engine();
        const auto checking = engine.Env.Run.Enter(TActivity::Checking);
        QVERIFY(!w.Commands().btnStop->isHidden());

        w.Commands().actCheck->trigger();
        QVERIFY(engine.Config.Account(engine.Config.IdAt(1))
                    .Status.starts_with("Error: Still busy checking"));
        w.Select({0});
        w.Commands().actDelete->trigger();
        w.Commands().actAddToAllowList->trigger();
        QCOMPARE(w.Dialogs.Boxes.size(), size_t(2));
        QCOMPARE(w.Dialogs.Boxes[0].Kind, std::string("balloon"));
        QCOMPARE(w.Dialogs.Boxes[0].Text, std::string("Error: Still Busy Checking"));
        QCOMPARE(w.Dialogs.Boxes[1].Kind, std::string("error"));
        QVERIFY(w.JunkFileExists(w.JunkFiles[0]));
        QVERIFY(!QFile::exists(w.Dir.filePath("WhiteList.dat")));

        QVERIFY(w.Activate());
        QTest::keyClick(w.Window.get(), Qt::Key_Escape);
        QVERIFY(engine.Env.Run.StopRequested());
    }
};

QTEST_MAIN(ReviewCommandsTest)
#include "ReviewCommandsTest.moc"
