// The Allow/Block page in the main window: its boxes show the list files, save and cancel,
// the question when the user leaves with unsaved edits, and a refusal while a check runs.
#include "filtering/uLists.h"
#include "ui/uAllowBlockPage.h"
#include "ui/uMain.h"

#include "TScriptedDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;
using TAnswer = TDialogs::TAnswer;

namespace {

// A file that cannot be opened is left unwritten.
void WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write(content);
}

QByteArray ReadFile(const QTemporaryDir& dir, const char* name) {
    QFile file(dir.filePath(name));
    // A missing file reads as "(missing)", so a test can tell a deleted file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The data folder with a one-account options file and both list files, then the program folder;
// both paths end with '/'.
TFolders FoldersIn(const QTemporaryDir& dir) {
    WriteFile(dir, "Quillmarsh.ini", "[Options]\r\nNumAccounts=1\r\n[Account1]\r\nName=Work\r\n");
    WriteFile(dir, "WhiteList.dat", "friend@example.com\r\n*@family.example\r\n");
    WriteFile(dir, "BlackList.dat", "x@spam.example\r\n");
    QDir(dir.path()).mkdir("program");
    return {dir.path().toStdString() + "/", dir.filePath("program").toStdString() + "/"};
}

// Types at the end of a box, as the user does.
void TypeInto(QPlainTextEdit* box, const QString& text) {
    // The cursor goes to the end first, so the text is added after the lines already there.
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(text);
}

} // namespace

class AllowBlockPageTest : public QObject {
    Q_OBJECT
private slots:
    void SaveWritesTheEditsAndCancelReadsTheFilesBack() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        TAllowBlockPage& page = window.AllowBlock();
        // The box shows the file's lines joined by '\n', without the CRLF line ends or a trailing
        // line end.
        QCOMPARE(page.AllowBox()->toPlainText(), QString("friend@example.com\n*@family.example"));
        QVERIFY(!page.SaveButton()->isEnabled());
        QVERIFY(!page.CancelButton()->isEnabled());

        // The blank lines this adds are not written: the saved file holds only the two addresses,
        // each ending in CRLF.
        TypeInto(page.BlockBox(), "\nY@spam.example\n");
        QVERIFY(page.Changed());
        QVERIFY(page.SaveButton()->isEnabled() && page.CancelButton()->isEnabled());
        page.SaveButton()->click();
        QCOMPARE(ReadFile(dir, "BlackList.dat"),
                 QByteArray("x@spam.example\r\nY@spam.example\r\n"));
        QVERIFY(!page.Changed());
        QVERIFY(!page.SaveButton()->isEnabled());
        QVERIFY(ListContains(window.Engine().Filter.Lists.BlockList, "y@spam.example"));

        // An emptied allow list deletes its file.
        page.AllowBox()->clear();
        page.SaveButton()->click();
        QCOMPARE(ReadFile(dir, "WhiteList.dat"), QByteArray("(missing)"));

        // The unsaved line is discarded by Cancel, which reads the files back into the boxes.
        TypeInto(page.BlockBox(), "\nunsaved@example.com");
        page.CancelButton()->click();
        QCOMPARE(page.BlockBox()->toPlainText(), QString("x@spam.example\nY@spam.example"));
        QVERIFY(!page.Changed());
        QVERIFY(!page.CancelButton()->isEnabled());
        // Neither the save nor the cancel asked anything.
        QVERIFY(dialogs.Boxes.empty());
    }

    // A box that loses the focus hands its lines to the filtering at once; the file waits
    // for the save.
    void LeavingABoxChangesTheListInMemory() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        // The window is shown and made active because focus changes, which the test relies on,
        // need an active window.
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        TAllowBlockPage& page = window.AllowBlock();
        page.AllowBox()->setFocus();
        TypeInto(page.AllowBox(), "\nnew@example.com");
        // While the box keeps the focus the typed line has not reached the list.
        QVERIFY(!ListContains(window.Engine().Filter.Lists.AllowList, "new@example.com"));
        // Moving the focus to the other box hands the allow box's lines to the filtering.
        page.BlockBox()->setFocus();
        QVERIFY(ListContains(window.Engine().Filter.Lists.AllowList, "new@example.com"));
        // The file still lacks the line; only a save writes it.
        QVERIFY(!ReadFile(dir, "WhiteList.dat").contains("new@example.com"));
        QVERIFY(page.Changed());
    }

    // Leaving with unsaved edits asks; Yes saves, No reads the files back; the page is left
    // in both cases. Without edits nothing is asked.
    void LeavingThePageAsksToSave() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        // The same window and page serve both cases, so each case starts from what the one before
        // left.
        TAllowBlockPage& page = window.AllowBlock();
        const struct {
            bool yes;
            QByteArray blockFile;
        } cases[] = {{false, "x@spam.example\r\n"},
                     {true, "x@spam.example\r\nkept@spam.example\r\n"}};
        for (const auto& c : cases) {
            window.PageButton(TfrmPopMain::AllowBlockPage)->click();
            TypeInto(page.BlockBox(), "\nkept@spam.example");
            // Boxes is cleared so that exactly the one question asked on leaving is counted.
            dialogs.Boxes.clear();
            dialogs.NextAnswers = {c.yes ? TAnswer::Yes : TAnswer::No};
            window.PageButton(TfrmPopMain::ReviewPage)->click();
            // With either answer the review page is shown.
            QCOMPARE(window.ActivePage(), int(TfrmPopMain::ReviewPage));
            QCOMPARE(dialogs.Boxes.size(), size_t(1));
            QCOMPARE(dialogs.Boxes[0].Kind, std::string("question"));
            QCOMPARE(dialogs.Boxes[0].Caption, std::string("Lists Changed"));
            QCOMPARE(dialogs.Boxes[0].Text, std::string("Lists have been changed. Save?"));
            QCOMPARE(ReadFile(dir, "BlackList.dat"), c.blockFile);
            // After No the files are read back into the list, leaving one block entry; after Yes
            // the typed one is added, giving two.
            QCOMPARE(window.Engine().Filter.Lists.BlockList.size(), size_t(c.yes ? 2 : 1));
            QVERIFY(!page.Changed());
        }
        // Without edits, leaving the page asks nothing.
        dialogs.Boxes.clear();
        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        window.PageButton(TfrmPopMain::ReviewPage)->click();
        QVERIFY(dialogs.Boxes.empty());
    }

    // While a check runs the lists cannot change: the refusal is shown and the edits stay
    // in the box and on show, to be saved once the check is over.
    void ACheckRefusesTheSaveWithoutLosingTheEdits() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        TAllowBlockPage& page = window.AllowBlock();
        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        TypeInto(page.BlockBox(), "\nlater@spam.example");
        {
            // The guard marks a check running until the block ends.
            auto checking = window.Engine().Env.Run.Enter(TActivity::Checking);
            page.SaveButton()->click();
            QCOMPARE(dialogs.Boxes.size(), size_t(1));
            QCOMPARE(dialogs.Boxes[0].Kind, std::string("error"));
            QVERIFY(dialogs.Boxes[0].Text.find("check") != std::string::npos);
            // The Yes answer tries to save on leaving, which the check refuses, so the page stays
            // shown.
            dialogs.NextAnswers = {TAnswer::Yes};
            window.PageButton(TfrmPopMain::ReviewPage)->click();
            QCOMPARE(window.ActivePage(), int(TfrmPopMain::AllowBlockPage));
            QVERIFY(window.PageButton(TfrmPopMain::AllowBlockPage)->isChecked());
            QVERIFY(page.Changed());
            QVERIFY(page.BlockBox()->toPlainText().endsWith("later@spam.example"));
            // Neither refused save touched the file.
            QCOMPARE(ReadFile(dir, "BlackList.dat"), QByteArray("x@spam.example\r\n"));
        }
        // After the block the check is over, and the kept edits save.
        page.SaveButton()->click();
        QCOMPARE(ReadFile(dir, "BlackList.dat"),
                 QByteArray("x@spam.example\r\nlater@spam.example\r\n"));
    }
};

QTEST_MAIN(AllowBlockPageTest)
#include "AllowBlockPageTest.moc"
