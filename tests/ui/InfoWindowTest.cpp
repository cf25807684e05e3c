// The mail information window: what its pages list, the balloon that stands in for it, the
// ways it goes away, and the layout it keeps between runs.
#include "review/uReviewList.h"
#include "ui/uInfoWindow.h"
#include "ui/uMain.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace qm;

namespace {

// Account2, "Empty", is the one HoldMail leaves without mail, so the tests can see which lists
// leave an empty account out and which keep it.
const char* const kAccounts = "[Account1]\r\nName=Work\r\nServer=localhost\r\nEnabled=1\r\n"
                              "[Account2]\r\nName=Empty\r\nServer=localhost\r\nEnabled=1\r\n"
                              "[Account3]\r\nName=Home\r\nServer=localhost\r\nEnabled=1\r\n";

// The caller's option lines go right after NumAccounts=3, so they stay inside [Options] ahead of
// [Account1]; "AdvInfo=0\r\n", for example, gives
// "[Options]\r\nNumAccounts=3\r\nAdvInfo=0\r\n[Account1]...". The joined temporary string lives
// until the end of the full expression, so its c_str() stays valid for the whole DataFolderIn
// call.
TFolders FoldersIn(const QTemporaryDir& dir, const std::string& options) {
    return test::DataFolderIn(dir,
                              ("[Options]\r\nNumAccounts=3\r\n" + options + kAccounts).c_str());
}

// Adds one message and adds its size to account.TotalSize, so the summaries count it. For example,
// ann's 12 plus bob's 3 make Work's 15, which the balloon test looks for as "15 KB". MsgID is
// built from the sender, so each sender gets its own id.
void Hold(TAccountItem& account, const std::string& from, bool isNew, int32_t size) {
    TMailItem& item = account.Mail.Add();
    item.From = from;
    item.Subject = "Hello from " + from;
    item.MsgID = "<" + from + "@x>";
    item.New = isNew;
    item.Size = size;
    account.TotalSize += size;
}

// Work holds a new and an old message, Empty nothing, Home one new message.
void HoldMail(TfrmPopMain& window) {
    // IdAt(1) and IdAt(3) resolve to Work and Home, as the expected rows "Work" and "Home" in the
    // tests show.
    Hold(window.Engine().Config.Account(window.Engine().Config.IdAt(1)), "ann", true, 12);
    Hold(window.Engine().Config.Account(window.Engine().Config.IdAt(1)), "bob", false, 3);
    Hold(window.Engine().Config.Account(window.Engine().Config.IdAt(3)), "cid", true, 5);
}

// Reads one column from each top-level row, in list order. Child rows are not visited.
QStringList Column(QTreeWidget* list, int column) {
    QStringList cells;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        cells << list->topLevelItem(i)->text(column);
    return cells;
}

} // namespace

class InfoWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The expected cells follow HoldMail. The new-mail page lists only the new messages, ann of
    // Work and cid of Home, with their sizes shown as "12 KB" and "5 KB". The summary keeps all
    // three accounts, with totals 2, 0, 1 and new counts 1, 0, 1.
    void PagesListNewMailAndTheAccounts() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, ""), dialogs);
        HoldMail(window);
        // The window must stay on top of other windows without taking the focus from them.
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        QVERIFY(info->isVisible());
        QVERIFY(info->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(info->testAttribute(Qt::WA_ShowWithoutActivating));

        QCOMPARE(Column(info->NewMailList(), 0), QStringList({"Work", "Home"}));
        QCOMPARE(Column(info->NewMailList(), 1), QStringList({"ann", "cid"}));
        QCOMPARE(Column(info->NewMailList(), 3), QStringList({"12 KB", "5 KB"}));
        QVERIFY(info->NewMailList()->topLevelItem(0)->textAlignment(3) & Qt::AlignRight);
        QCOMPARE(Column(info->SummaryList(), 0), QStringList({"Work", "Empty", "Home"}));
        QCOMPARE(Column(info->SummaryList(), 1), QStringList({"2", "0", "1"}));
        QCOMPARE(Column(info->SummaryList(), 2), QStringList({"1", "0", "1"}));

        // After a check pass the open window is refilled, without the empty account.
        Hold(window.Engine().Config.Account(window.Engine().Config.IdAt(2)), "dan", true, 1);
        // Empty now holds dan and Home holds nothing, so the refill has to drop Home and bring
        // Empty in.
        window.Engine().Config.Account(window.Engine().Config.IdAt(3)).Mail.Clear();
        // With the window already open, ShowMailInfo(true) refills it in place, which the pointer
        // comparison on the next line checks.
        window.Host().ShowMailInfo(true);
        QCOMPARE(window.Host().MailInfoWindow(), info);
        QCOMPARE(Column(info->NewMailList(), 1), QStringList({"ann", "dan"}));
        // Empty appears now that it holds dan, and Home, emptied, is gone.
        QCOMPARE(Column(info->SummaryList(), 0), QStringList({"Work", "Empty"}));
    }

    void WithoutAdvInfoTheSummaryIsABalloon() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        // With AdvInfo=0 no window is built, and the summary goes to a single balloon recorded by
        // the scripted dialogs.
        TfrmPopMain window(FoldersIn(dir, "AdvInfo=0\r\n"), dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(true);
        QVERIFY(!window.Host().MailInfoWindow());
        QCOMPARE(dialogs.Boxes.size(), size_t(1));
        const test::TScriptedDialogs::TBox& balloon = dialogs.Boxes[0];
        QCOMPARE(balloon.Kind, std::string("balloon"));
        QCOMPARE(balloon.Caption, std::string("Mail Info"));
        // Two line breaks mean two account lines, Work and Home. Empty gets no line.
        QCOMPARE(QString::fromStdString(balloon.Text).count("\r\n"), 2); // Empty left out
        // Work's line: 2 messages, 1 of them new, and 12 + 3 = 15 KB.
        QVERIFY(balloon.Text.find("\t2 msgs.\t (1 new) \t15 KB\r\n") != std::string::npos);
    }

    void NoAccountsShowNothing() {
        QTemporaryDir dir;
        // An empty options file means no accounts. Both folders point at the same path, each with
        // a trailing slash.
        QFile file(dir.filePath("Quillmarsh.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        test::TScriptedDialogs dialogs;
        TfrmPopMain window({dir.path().toStdString() + "/", dir.path().toStdString() + "/"},
                           dialogs);
        window.Host().ShowMailInfo(false);
        QVERIFY(!window.Host().MailInfoWindow());
    }

    // A click anywhere on the window closes it; the buttons run their commands instead.
    void ClicksClose_data() {
        // Each row names a spot on the window to click.
        QTest::addColumn<QString>("where");
        QTest::newRow("new mail list") << "new";
        QTest::newRow("summary list") << "summary";
        QTest::newRow("close picture") << "x";
        QTest::newRow("border") << "border";
    }
    void ClicksClose() {
        QFETCH(QString, where);
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, ""), dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        // Each list's page is made current first, so its viewport is shown and receives the click.
        if (where == "new") {
            info->Pages()->setCurrentIndex(0);
            QTest::mouseClick(info->NewMailList()->viewport(), Qt::LeftButton);
        } else if (where == "summary") {
            info->Pages()->setCurrentIndex(1);
            QTest::mouseClick(info->SummaryList()->viewport(), Qt::LeftButton);
        } else if (where == "x") {
            QTest::mouseClick(info->CloseBox(), Qt::LeftButton);
        } else {
            // The point (1, 1) lies on the window itself, outside its lists.
            QTest::mouseClick(info, Qt::LeftButton, {}, QPoint(1, 1));
        }
        // QTRY is used because the window may go away only after pending events have run.
        QTRY_VERIFY(!window.Host().MailInfoWindow());
    }

    void MarkAsViewedMarksAndCloses() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, ""), dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        // The Viewed button marks every held message in both Work and Home as viewed, and it
        // closes the window too.
        info->Button(TfrmInfo::ViewedButton)->click();
        QTRY_VERIFY(!window.Host().MailInfoWindow());
        QCOMPARE(CountUnviewed(window.Engine().Config.Account(window.Engine().Config.IdAt(1))), 0);
        QCOMPARE(CountUnviewed(window.Engine().Config.Account(window.Engine().Config.IdAt(3))), 0);
    }

    void ClosesAfterTheDelayUnlessThePageChanged() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, "AdvInfoDelay=1\r\n"), dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        // AdvInfoDelay is given in seconds: 1 gives a 1000 ms interval, and the 5000 ms wait below
        // leaves it room to run.
        QCOMPARE(info->CloseTimer()->interval(), 1000);
        QVERIFY(info->CloseTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!window.Host().MailInfoWindow(), 5000);

        // The user turns the page: the window stays, and opens on that page next time.
        window.Host().ShowMailInfo(false);
        info = window.Host().MailInfoWindow();
        QVERIFY(info);
        // Turning the page stops the close timer.
        info->Pages()->setCurrentIndex(1);
        QVERIFY(!info->CloseTimer()->isActive()); // nothing will close it
        // Lets any pending close run, to show that none was queued.
        QCoreApplication::processEvents();
        QVERIFY(window.Host().MailInfoWindow());
        // Refilling the open window does not start the timer again.
        window.Host().ShowMailInfo(false); // refilled: the timer stays off
        QVERIFY(!info->CloseTimer()->isActive());
        window.Host().CloseMailInfo();
        QTRY_VERIFY(!window.Host().MailInfoWindow());
        window.Host().ShowMailInfo(false);
        // The page the user left is remembered across closing and reopening within the same run.
        QCOMPARE(window.Host().MailInfoWindow()->Pages()->currentIndex(), 1);
    }

    void NoDelayKeepsTheWindowUntilAnotherWindowIsActive() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        // With a delay of 0 there is no close timer at all; only the main window becoming active
        // closes the info window.
        TfrmPopMain window(FoldersIn(dir, "AdvInfoDelay=0\r\n"), dialogs);
        HoldMail(window);
        // The main window has to be shown so that activating it later can take the focus from the
        // info window.
        window.show();
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        QVERIFY(!info->CloseTimer()->isActive());
        info->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(info));
        QVERIFY(window.Host().MailInfoWindow());
        window.activateWindow();
        QTRY_VERIFY(!window.Host().MailInfoWindow());
    }

    // The page and the "New Mail" widths the user left come back after a restart.
    void LayoutKeptBetweenRuns() {
        QTemporaryDir dir;
        const TFolders folders = FoldersIn(dir, "");
        {
            test::TScriptedDialogs dialogs;
            TfrmPopMain window(folders, dialogs);
            HoldMail(window);
            window.Host().ShowMailInfo(false);
            TfrmInfo* info = window.Host().MailInfoWindow();
            QVERIFY(info);
            // The widths before any change by the user: 70, 50 and 120.
            QCOMPARE(info->NewMailList()->header()->sectionSize(0), 70);
            QCOMPARE(info->NewMailList()->header()->sectionSize(3), 50);
            QCOMPARE(info->SummaryList()->header()->sectionSize(0), 120);
            // The user's widths: column 0 at 40 and the subject column at 150.
            info->NewMailList()->header()->resizeSection(0, 40);
            info->NewMailList()->header()->resizeSection(2, 150);
            info->Pages()->setCurrentIndex(1);
            // The window is closed before SaveState, and the scope ends the first window before
            // the second one reads the stored layout.
            window.Host().CloseMailInfo();
            window.SaveState();
        }
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(folders, dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        QCOMPARE(info->Pages()->currentIndex(), 1);
        QCOMPARE(info->NewMailList()->header()->sectionSize(0), 40);
        // Column 1, never resized, comes back at 85.
        QCOMPARE(info->NewMailList()->header()->sectionSize(1), 85);
        // The subject keeps its width at least, and takes the room the others leave.
        QVERIFY(info->NewMailList()->header()->sectionSize(2) >= 150);
    }

    // The columns fill the lists' width: a long subject or account name is not cut while
    // the list has room.
    void ColumnsFillTheWidth() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, ""), dialogs);
        HoldMail(window);
        window.Host().ShowMailInfo(false);
        TfrmInfo* info = window.Host().MailInfoWindow();
        QVERIFY(info);
        // Each list is made the current page, so its header and viewport are measured while shown.
        for (QTreeWidget* list : {info->NewMailList(), info->SummaryList()}) {
            info->Pages()->setCurrentWidget(list);
            QTRY_COMPARE(list->header()->length(), list->viewport()->width());
        }
        // Widening the window by 100 pixels must stretch the columns to the new width as well.
        info->resize(info->width() + 100, info->height());
        QTRY_COMPARE(info->SummaryList()->header()->length(),
                     info->SummaryList()->viewport()->width());
    }
};

// Builds main, which creates the application object and runs each private slot as a test.
QTEST_MAIN(InfoWindowTest)
#include "InfoWindowTest.moc"
