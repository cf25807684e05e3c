// The main window on a data folder: its account tabs, page buttons and accessible names, the
// list of the account shown, and what quitting saves, also while a check runs.
#include "config/uInterfaceState.h"
#include "core/uErrors.h"
#include "review/uReviewList.h"
#include "ui/uMain.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"
#include "ui/uWelcome.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace qm;
using TAnswer = TDialogs::TAnswer;

namespace {

const char* const kOptions = "[Options]\r\nNumAccounts=2\r\nRememberViewed=1\r\n"
                             "[Account1]\r\nName=Work & Play\r\nServer=localhost\r\nEnabled=1\r\n"
                             "[Account2]\r\nName=Home\r\nServer=localhost\r\nEnabled=0\r\n";

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The window opens as it was left: its size, the hidden column, the sort; quitting
    // writes it back beside the other options.
    void InterfaceStateRoundTrip() {
        QTemporaryDir dir;
        const std::string options = std::string(kOptions) +
                                    "[Position]\r\nWidth=300\r\nHeight=600\r\nColumn2=0\r\n"
                                    "SortColumn=2\r\nSortDirection=-1\r\n";
        TFolders folders = test::DataFolderIn(dir, options.c_str());
        int width = 0;
        {
            test::TScriptedDialogs dialogs;
            TfrmPopMain window(folders, dialogs);
            // Brought up to the smallest size, or to what the controls need in this font.
            width = std::max(700, window.minimumSizeHint().width());
            QCOMPARE(window.width(), width);
            QCOMPARE(window.height(), 600);
            QHeaderView* header = window.Review().MailList()->horizontalHeader();
            QVERIFY(header->isSectionHidden(1));
            QVERIFY(header->isSortIndicatorShown());
            QCOMPARE(header->sortIndicatorSection(), 2);
            QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
            header->showSection(1);
            header->hideSection(4);
            window.SaveState();
        }
        const TInterfaceState saved = LoadInterfaceState(folders.OptionsFile());
        QCOMPARE(saved.Width, width);
        QCOMPARE(saved.SortColumn, 2);
        QCOMPARE(saved.SortDirection, -1);
        QVERIFY(saved.Columns[1] > 0);
        QCOMPARE(saved.Columns[4], 0);
        QFile file(dir.filePath("Quillmarsh.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Name=Work & Play")); // the rest of the file stays
    }

    void TabsPagesAndNames() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        QTabBar* tabs = window.Review().AccountTabs();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("Work && Play")); // a '&' of the name shows as one
        QCOMPARE(tabs->tabText(1), QString("Home"));
        QCOMPARE(window.ShownAccount(), 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(tabs->height() >= tabs->sizeHint().height()); // the tabs are not squeezed away

        QCOMPARE(window.PageButton(TfrmPopMain::ReviewPage)->accessibleName(),
                 QString("Review Spam & Junk E-Mail"));
        QCOMPARE(window.PageButton(TfrmPopMain::AccountPage)->accessibleName(),
                 QString("Account Settings"));
        QCOMPARE(window.PageButton(TfrmPopMain::AllowBlockPage)->accessibleName(),
                 QString("Allow/Block"));
        // Every button is named by its caption without the accelerator mark.
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty()) continue;
            QString caption = button->text();
            caption.replace("&&", "\x01").remove('&').replace("\x01", "&").replace('\n', ' ');
            QCOMPARE(button->accessibleName(), caption);
        }
        QVERIFY(!window.Review().MailList()->accessibleName().isEmpty());
        QVERIFY(!tabs->accessibleName().isEmpty());

        // Ctrl+F6 walks the tabs round, Ctrl+Shift+F6 back.
        QTest::keyClick(&window, Qt::Key_F6, Qt::ControlModifier);
        QCOMPARE(window.ShownAccount(), 2);
        QTest::keyClick(&window, Qt::Key_F6, Qt::ControlModifier);
        QCOMPARE(window.ShownAccount(), 1);
        QTest::keyClick(&window, Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.ShownAccount(), 2);

        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::AllowBlockPage));
        QVERIFY(!window.PageButton(TfrmPopMain::ReviewPage)->isChecked());
        window.PageButton(TfrmPopMain::ReviewPage)->click();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::ReviewPage));
        // A screen reader turns a page button on with its toggle action, not a click.
        window.PageButton(TfrmPopMain::AccountPage)->toggle();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::AccountPage));
        window.PageButton(TfrmPopMain::ReviewPage)->toggle();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::ReviewPage));
    }

    // What a keyboard and a screen reader meet: Tab leaves the list (the arrows move among
    // its rows), a row's first cell tells its status, the page buttons are page tabs of one
    // list with one selected, and the Spam button offers its press beside its menu.
    void KeyboardAndScreenReaders() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        for (int i = 1; i <= 2; ++i) {
            TMailItem& item =
                window.Engine().Config.Account(window.Engine().Config.IdAt(1)).Mail.Add();
            item.MsgNum = i;
            item.From = "sender" + std::to_string(i);
            item.Subject = "Subject " + std::to_string(i);
            item.Spam = i == 1;
            item.New = i == 2;
        }
        window.show();
        window.RefreshList(1);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTableView* list = window.Review().MailList();
        QCOMPARE(list->model()->rowCount(), 2);

        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != list);

        const auto words = [list](int row) {
            QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
            QAccessibleInterface* cell = table->tableInterface()->cellAt(row, kColumnFrom);
            return cell->text(QAccessible::Description);
        };
        QVERIFY2(words(0).contains("spam"), qPrintable(words(0)));
        QVERIFY2(words(1).contains("new"), qPrintable(words(1)));

        QAbstractButton* account = window.PageButton(TfrmPopMain::AccountPage);
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(account);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->parent()->role(), QAccessible::PageTabList);
        QVERIFY(!tab->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(window.PageButton(TfrmPopMain::ReviewPage))
                    ->state()
                    .selected);
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(window.ActivePage(), int(TfrmPopMain::AccountPage));
        QVERIFY(tab->state().selected);
        int selected = 0;
        for (QAbstractButton* button : {window.PageButton(TfrmPopMain::ReviewPage), account,
                                        window.PageButton(TfrmPopMain::AllowBlockPage)})
            selected += QAccessible::queryAccessibleInterface(button)->state().selected ? 1 : 0;
        QCOMPARE(selected, 1);

        QToolButton* spam = nullptr;
        for (QToolButton* button : window.findChildren<QToolButton*>())
            if (button->accessibleName() == "Del Spam") spam = button;
        QVERIFY(spam);
        const QStringList actions =
            QAccessible::queryAccessibleInterface(spam)->actionInterface()->actionNames();
        QVERIFY2(actions.contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(actions.join(",")));
        QVERIFY(actions.contains(QAccessibleActionInterface::showMenuAction()));
    }

    // The window keeps its limits (700 x 500, or what its controls need) when the user
    // makes it smaller.
    void TheWindowKeepsItsLeastSize() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        window.show();
        window.resize(300, 200);
        QVERIFY2(window.width() >= 700 && window.height() >= 500,
                 qPrintable(QString("%1 x %2").arg(window.width()).arg(window.height())));
    }

    // With no account the window opens on the account page with the welcome dialog; OK
    // stays there to set one up, Cancel goes to the review page. Accounts: no dialog.
    void WelcomeOnAFirstRun() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, "[Options]\r\nNumAccounts=0\r\n"), dialogs);
        QVERIFY(window.Engine().Config.FirstRun);
        dialogs.NextAnswers = {TAnswer::Yes, TAnswer::No};
        window.ShowMainWindow();
        QCOMPARE(dialogs.Boxes.size(), size_t(1));
        QCOMPARE(dialogs.Boxes[0].Kind, std::string("welcome"));
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::AccountPage));
        window.ShowMainWindow();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::ReviewPage));

        QTemporaryDir other;
        test::TScriptedDialogs withAccountsDialogs;
        TfrmPopMain withAccounts(test::DataFolderIn(other, kOptions), withAccountsDialogs);
        withAccounts.ShowMainWindow();
        QVERIFY(withAccountsDialogs.Boxes.empty());
    }

    void WelcomeDialog() {
        TfrmWelcome welcome;
        QCOMPARE(welcome.windowTitle(), QString("Welcome"));
        QVERIFY(!welcome.OtherClient()); // the first choice is selected
        QRadioButton* other = nullptr;
        for (QRadioButton* button : welcome.findChildren<QRadioButton*>())
            if (button->text() == "I use another e-mail client") other = button;
        QVERIFY(other);
        other->click();
        QVERIFY(welcome.OtherClient());
        for (QWidget* widget : welcome.findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget))
                QVERIFY2(!widget->accessibleName().isEmpty(),
                         qPrintable(widget->metaObject()->className()));
    }

    // The list and the status bar follow the selected tab.
    void ListFollowsTheTab() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        TMailItem& item = window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Mail.Add();
        item.MsgNum = 1;
        item.From = "ann";
        item.Size = 4;
        window.Engine().Config.Account(window.Engine().Config.IdAt(2)).TotalSize = 4;
        window.RefreshList(1);
        QCOMPARE(window.Review().Model().rowCount(), 0);
        window.Review().AccountTabs()->setCurrentIndex(1);
        QCOMPARE(window.ShownAccount(), 2);
        QCOMPARE(window.Review().Model().rowCount(), 1);
        QCOMPARE(window.StatusPanel(1)->text(), QString("1 message."));
        QCOMPARE(window.StatusPanel(2)->text(), QString("4 KB"));
        window.RefreshList(3); // no such account: nothing changes
        QCOMPARE(window.Review().Model().rowCount(), 1);
    }

    // A long status (three refused challenges) gives way to the count and the size: it is
    // cut with "…", shows whole in its tool tip, and the count shows whole beside it.
    void LongStatusLeavesTheCountWhole() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        TAccountItem& work = window.Engine().Config.Account(window.Engine().Config.IdAt(1));
        for (int i = 1; i <= 9; ++i) {
            TMailItem& item = work.Mail.Add();
            item.MsgNum = i;
            item.From = "ann";
            item.Ignored = i > 3;
        }
        const std::string status =
            "Challenge not sent: 3 challenge(s) could not be sent, the last because: RCPT "
            "failed: 550 5.1.1 <nobody@example.com>: Recipient address rejected: User unknown "
            "in virtual mailbox table -- 2026-12-17 12:00";
        work.Status = status;
        window.resize(700, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.RefreshList(1);
        QCoreApplication::processEvents();
        QLabel* text = window.StatusPanel(0);
        QLabel* count = window.StatusPanel(1);
        QVERIFY(count->text().contains("ignored"));
        // The count's text fits its panel, and the status ends before the count begins.
        QVERIFY2(count->width() >= count->fontMetrics().horizontalAdvance(count->text()),
                 qPrintable(QString::number(count->width())));
        QVERIFY(text->geometry().right() < count->geometry().left());
        QVERIFY(text->text().endsWith(QChar(0x2026)));
        QVERIFY(text->text().size() < static_cast<qsizetype>(status.size()));
        QCOMPARE(text->toolTip().trimmed(), QString::fromStdString(status));
        QCOMPARE(text->accessibleName(), QString("Account status"));

        // A status that fits shows whole, without a tool tip.
        work.Status = "Checked: 12:00";
        window.RefreshList(1);
        QCOMPARE(text->text().trimmed(), QString("Checked: 12:00"));
        QVERIFY(text->toolTip().isEmpty());
    }

    // The header's column menu hides a column and shows it again at its width; its Sort
    // entries sort, keeping the direction, and No Sort goes back to ascending by key.
    void ColumnMenu() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        QHeaderView* header = window.Review().MailList()->horizontalHeader();
        header->resizeSection(kColumnTo, 77);
        auto entry = [&window](const QString& caption, bool sort) -> QAction* {
            QMenu* menu = window.Review().ColumnMenu();
            for (QAction* action : menu->actions()) {
                if (sort && action->menu()) menu = action->menu();
            }
            for (QAction* action : menu->actions())
                if (action->text() == caption) return action;
            return nullptr;
        };
        QAction* to = entry("&To", false);
        QVERIFY(to && to->isChecked());
        to->trigger();
        QVERIFY(header->isSectionHidden(kColumnTo));
        QVERIFY(!entry("&To", false)->isChecked());
        entry("&To", false)->trigger();
        QVERIFY(!header->isSectionHidden(kColumnTo));
        QCOMPARE(header->sectionSize(kColumnTo), 77);

        QVERIFY(entry("No Sort", true)->isChecked());
        window.Review().MailList()->horizontalHeader()->sectionClicked(kColumnDate);
        window.Review().MailList()->horizontalHeader()->sectionClicked(kColumnDate);
        QCOMPARE(window.Review().Model().SortDirection(), -1);
        entry("Si&ze", true)->trigger();
        QCOMPARE(window.Review().Model().SortColumn(), int(kColumnSize));
        QCOMPARE(window.Review().Model().SortDirection(), -1);
        QCOMPARE(header->sortIndicatorSection(), int(kColumnSize));
        QVERIFY(entry("Si&ze", true)->isChecked());
        entry("No Sort", true)->trigger();
        QCOMPARE(window.Review().Model().SortColumn(), int(kSortNone));
        QCOMPARE(window.Review().Model().SortDirection(), 1);
        QVERIFY(!header->isSortIndicatorShown());
    }

    // Quitting saves the seen caches; during a check it stops the check first and saves and
    // ends only when the check has unwound.
    void QuitSavesAfterTheRunningCheck() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        window.Engine().Config.Account(window.Engine().Config.IdAt(1)).ViewedMsgIDs = {
            "45000.5<a@example.com>"};
        const QString cache = dir.filePath("Account_1.ids");
        {
            auto running = window.Engine().Env.Run.Enter(TActivity::Checking);
            window.QuitProgram();
            QVERIFY(window.Engine().Env.Run.StopRequested());
            QTest::qWait(150);
            QVERIFY(!QFile::exists(cache));
        }
        QTRY_VERIFY(QFile::exists(cache));
        QFile file(cache);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("45000.5<a@example.com>\r\n"));
    }

    // A quit request ends the program within a bound whatever runs or is open: the box the
    // running operation shows is cancelled, and the operation, blind to Stop, is thrown out
    // of its event pump; then the state is saved.
    void QuitEndsWithinItsBound() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        window.Engine().Config.Account(window.Engine().Config.IdAt(1)).ViewedMsgIDs = {
            "45000.5<a@example.com>"};
        QElapsedTimer clock;
        clock.start();
        bool thrownOut = false;
        {
            auto running = window.Engine().Env.Run.Enter(TActivity::Checking);
            QMessageBox box(QMessageBox::Critical, "Quillmarsh", "Unable to delete e-mail!");
            QTimer::singleShot(0, &window, [&window] { window.QuitProgram(); });
            QTimer::singleShot(10000, &box, &QMessageBox::reject); // the test's own bound
            box.exec();
            QVERIFY2(clock.elapsed() < 5000, "the open box was not cancelled");
            try {
                while (clock.elapsed() < 15000) {
                    window.Host().ProcessEvents();
                    QThread::msleep(5);
                }
            } catch (const ENetworkError&) {
                thrownOut = true;
            }
        }
        QVERIFY(thrownOut);
        QVERIFY(clock.elapsed() < TfrmPopMain::kQuitAbortMs + 2000);
        QTRY_VERIFY(QFile::exists(dir.filePath("Account_1.ids")));
    }

    // Without a tray, closing does not hide the window into nothing: the program ends,
    // saving.
    void CloseWithoutTrayEnds() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOptions), dialogs);
        window.Engine().Config.Account(window.Engine().Config.IdAt(2)).ViewedMsgIDs = {
            "1<b@example.com>"};
        window.show();
        window.close();
        QVERIFY(QFile::exists(dir.filePath("Account_2.ids")));
        QVERIFY(!window.Hidden());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
