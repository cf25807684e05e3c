// The toolbar customisation: the dialog's choice and order of commands, the stored layout
// applied at start-up, and the layout file written at exit only after the dialog was opened.
#include "config/uToolbarLayout.h"
#include "ui/uCustomizeDialog.h"
#include "ui/uMain.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewPage.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

using namespace qm;

namespace {

QStringList Names(const QList<QAction*>& actions) {
    QStringList names;
    for (const QAction* action : actions)
        names << (!action ? "-" : action->isSeparator() ? "-" : action->objectName());
    return names;
}

// A toolbar "Mail" with four commands of which it shows the first two.
struct TBar {
    QToolBar bar{"Mail"};
    QList<QAction*> available;
    TBar() {
        bar.setObjectName("Mail");
        for (const char* name : {"actCheck", "actCheckAll", "actDelete", "actPreview"}) {
            auto* action = new QAction(QString(name).mid(3), &bar);
            action->setObjectName(name);
            available << action;
        }
        bar.addAction(available[0]);
        bar.addAction(available[1]);
    }
};

TFolders FoldersIn(const QTemporaryDir& dir) {
    return test::DataFolderIn(dir, "[Options]\r\nNumAccounts=1\r\n");
}

} // namespace

class CustomizeDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Adding, removing, a separator and moving give the toolbar the chosen order.
    void TheDialogChoosesAndOrdersTheCommands() {
        TBar t;
        TCustomizeDialog dialog(&t.bar, t.available);
        QCOMPARE(dialog.ChosenList()->count(), 2);
        QCOMPARE(dialog.AvailableList()->count(), 2); // what the bar does not show
        QCOMPARE(dialog.AvailableList()->item(0)->text(), QString("Delete"));

        dialog.ChosenList()->setCurrentRow(1);    // after CheckAll:
        dialog.AvailableList()->setCurrentRow(1); // Preview
        dialog.AddButton()->click();              // Check, CheckAll, Preview
        dialog.ChosenList()->setCurrentRow(0);
        dialog.SeparatorButton()->click(); // Check, -, CheckAll, Preview
        dialog.ChosenList()->setCurrentRow(3);
        dialog.UpButton()->click(); // Check, -, Preview, CheckAll
        QVERIFY(dialog.DownButton()->isEnabled());
        dialog.ChosenList()->setCurrentRow(0);
        QVERIFY(!dialog.UpButton()->isEnabled());
        dialog.RemoveButton()->click(); // -, Preview, CheckAll
        QCOMPARE(Names(dialog.Chosen()), (QStringList{"-", "actPreview", "actCheckAll"}));
        QCOMPARE(dialog.AvailableList()->count(), 2); // Check is available again

        QCOMPARE(Names(t.bar.actions()), (QStringList{"actCheck", "actCheckAll"})); // not yet
        dialog.Apply();
        QCOMPARE(Names(t.bar.actions()), (QStringList{"-", "actPreview", "actCheckAll"}));
    }

    // The main window's Mail toolbar offers every command it does not show, New and the
    // spam, list and rule commands among them, under the caption "Customize - Mail"; an added
    // command goes on the bar and runs from there.
    void TheMailToolbarOffersItsHiddenCommands() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        QToolBar* bar = window.Review().MailBar();
        QString caption;
        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TCustomizeDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            caption = dialog->windowTitle();
            for (int row = 0; row < dialog->AvailableList()->count(); ++row)
                offered << dialog->AvailableList()->item(row)->text();
            dialog->ChosenList()->setCurrentRow(dialog->ChosenList()->count() - 1);
            dialog->AvailableList()->setCurrentRow(0);
            dialog->AddButton()->click();
            dialog->accept();
        });
        window.CustomizeToolbar(bar);
        QCOMPARE(caption, QString("Customize - Mail"));
        QCOMPARE(offered,
                 (QStringList{"New", "Del Spam", "Mark as Spam", "Unmark as Spam",
                              "Select Spam Messages", "Mark as Viewed", "Add sender to Allow List",
                              "Add sender to Block List", "Add Rule to Delete all mail from Sender",
                              "Add Rule to mark messages from Sender as Spam"}));
        QCOMPARE(Names(bar->actions()).constLast(), QString("actNew"));
        QWidget* button = bar->widgetForAction(window.Commands().actNew);
        QVERIFY(button);
        window.ShowMainWindow();
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->accessibleName(), QString("New"));
    }

    // The stored layout is applied when the toolbar is registered, and the file is left as
    // it is at exit; once the dialog was opened, the layout is written at exit.
    void TheFileIsWrittenOnlyAfterTheDialogWasOpened() {
        QTemporaryDir dir;
        const TFolders folders = FoldersIn(dir);
        const std::string path = ToolbarLayoutFile(folders);
        WriteToolbarLayouts(path, {{"Mail", true, {"actDelete", "-", "gone", "actCheck"}},
                                   {"Other", false, {"x"}}});
        QFile stored(QString::fromStdString(path));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();
        {
            TBar t;
            test::TScriptedDialogs dialogs;
            TfrmPopMain window(folders, dialogs);
            window.RegisterToolbar(&t.bar, t.available);
            QCOMPARE(Names(t.bar.actions()), (QStringList{"actDelete", "-", "actCheck"}));
            window.SaveState();
            QVERIFY(dialogs.Boxes.empty());
        }
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), before); // a rewrite would drop the unknown "gone"
        stored.close();

        TBar t;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(folders, dialogs);
        window.RegisterToolbar(&t.bar, t.available);
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TCustomizeDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->ChosenList()->setCurrentRow(1);
            dialog->RemoveButton()->click(); // the separator goes
            dialog->accept();
        });
        window.CustomizeToolbar(&t.bar);
        QCOMPARE(Names(t.bar.actions()), (QStringList{"actDelete", "actCheck"}));
        window.SaveState();
        const auto layouts = ReadToolbarLayouts(path);
        // The window's own Mail toolbar is written too; a toolbar not built now is kept.
        auto named = [&](const std::string& name) {
            return std::find_if(layouts.begin(), layouts.end(),
                                [&](const TToolbarLayout& l) { return l.Name == name; });
        };
        QCOMPARE(layouts.size(), size_t(3));
        QVERIFY(named("Mail") != layouts.end());
        QVERIFY((*named("Mail") == TToolbarLayout{"Mail", true, {"actDelete", "actCheck"}}));
        QVERIFY(named("Other") != layouts.end());
        QVERIFY(named("MailToolBar") != layouts.end());
    }
};

QTEST_MAIN(CustomizeDialogTest)
#include "CustomizeDialogTest.moc"
