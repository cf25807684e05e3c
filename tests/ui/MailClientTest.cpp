// The hand-over to the mail client on a desktop whose mailto handler is a recording script
// (named in a mimeapps.list of the test's own XDG folders): what each way of starting the
// client passes to it, and what is refused.
#include "ui/uAccountPage.h"
#include "ui/uMailHandOver.h"
#include "ui/uMain.h"
#include "ui/uReviewPage.h"

#include "TRecordingMailClient.h"
#include "TScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

namespace {

const char* const kOptions = "[Options]\r\nNumAccounts=2\r\n"
                             "[Account1]\r\nName=Work\r\nServer=localhost\r\nEnabled=1\r\n"
                             "[Account2]\r\nName=Home\r\nServer=localhost\r\nEnabled=1\r\n";

using test::WriteTestFile;

} // namespace

class MailClientTest : public QObject {
    Q_OBJECT
    QTemporaryDir Dir_;
    test::TRecordingMailClient Client_;
    QString Recorder_; // the recording script, in a folder whose name has a blank
    QString Handler_;  // the same, where xdg-mime finds it (its path has no blank)
    TFolders Folders_;

    void SetHandler(const QByteArray& exec) { QVERIFY(Client_.SetHandler(exec)); }
    QString Quoted(const QString& path) { return '"' + path + '"'; }
    QStringList NextRecord() { return Client_.NextRecord(); }
    bool NothingStarted() { return Client_.NothingStarted(); }

private slots:
    void initTestCase() {
        QVERIFY(Dir_.isValid());
        Recorder_ = Dir_.filePath("my mail/record");
        QVERIFY(Client_.Install(Dir_.path(), Recorder_));
        Handler_ = Dir_.filePath("bin/record");
        QDir().mkpath(Dir_.filePath("bin"));
        QVERIFY(QFile::link(Recorder_, Handler_));
        SetHandler(Handler_.toUtf8() + " --compose %u");
        QDir().mkpath(Dir_.filePath("folder/program"));
        QVERIFY(WriteTestFile(Dir_.filePath("folder/Quillmarsh.ini"), kOptions));
        Folders_ = {Dir_.filePath("folder").toStdString() + "/",
                    Dir_.filePath("folder/program").toStdString() + "/"};
    }

    // Without a program of the user's, the desktop's default client starts, with no link,
    // and the new mail counts as seen.
    void ShortcutStartsTheDefaultClient() {
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(Folders_, dialogs);
        window.ShowMainWindow();
        window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Mail.Add().New = true;
        QPushButton* button = window.Review().EmailClientButton();
        QVERIFY(button->isEnabled());
        button->click();
        QCOMPARE(NextRecord(), QStringList{"--compose"});
        QVERIFY(
            window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Mail.Items(0).Viewed);
        // The window would hide, but with no tray here it stays and says why; nothing else.
        QVERIFY(window.isVisible());
        QCOMPARE(dialogs.Boxes.size(), size_t(1));
        QCOMPARE(dialogs.Boxes[0].Kind, std::string("information"));
        QVERIFY(dialogs.Boxes[0].Text.rfind("No system tray is available", 0) == 0);
    }

    // The account in view starts its own program; the others and the tray the global one.
    void AccountsOwnProgramElseTheGlobalOne() {
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(Folders_, dialogs);
        window.Engine().Config.Options.Program =
            (Quoted(Recorder_) + " -mail \"a b\"").toStdString();
        window.Engine().Config.Account(window.Engine().Config.IdAt(1)).MailProgram =
            (Quoted(Recorder_) + " own").toStdString();
        window.ShowMainWindow();
        window.Host().RunEmailClient();
        QCOMPARE(NextRecord(), QStringList{"own"});
        // Another page in view: the account with new mail, here none, so the global client.
        window.PageButton(TfrmPopMain::AllowBlockPage)->click();
        QCOMPARE(window.ActivePage(), int(TfrmPopMain::AllowBlockPage));
        window.Host().RunEmailClient();
        QCOMPARE(NextRecord(), (QStringList{"-mail", "a b"}));
        // The account page's Test button: the account shown there.
        window.Accounts().Enter(2);
        window.Accounts().TestProgramButton()->click();
        QCOMPARE(NextRecord(), (QStringList{"-mail", "a b"}));
        window.Accounts().Enter(1);
        window.Accounts().TestProgramButton()->click();
        QCOMPARE(NextRecord(), QStringList{"own"});
    }

    // New, Reply and the UseMAPI and dropped-file paths through xdg-email.
    void ComposesThroughTheMailtoHandler() {
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(Folders_, dialogs);
        window.ShowMainWindow();
        window.Host().NewEmailMessage();
        QCOMPARE(NextRecord(), (QStringList{"--compose", "mailto:"}));
        TMailHandOver handOver(window.Engine(), window.Host());
        handOver.Reply("bob@example.com", "Lunch?", "> at 12\r\n");
        QCOMPARE(NextRecord(), (QStringList{"--compose", "mailto:bob@example.com?subject=Re:%20"
                                                         "Lunch%3F&body=>%20at%2012%0D%0A"}));
        // A reply address that tries to attach a file stays one address.
        handOver.Reply("x@y.example?attach=/etc/passwd", "", "");
        QCOMPARE(
            NextRecord(),
            (QStringList{"--compose", "mailto:x@y.example%3Fattach%3D/etc/passwd?subject=Re:%20"}));

        const QString file = Dir_.filePath("report 1.pdf");
        QVERIFY(WriteTestFile(file, "%PDF-1.4\n"));
        window.SendFiles({file});
        const QStringList dropped = NextRecord();
        QCOMPARE(dropped.size(), 2);
        QVERIFY2(dropped[1].startsWith("mailto:") && dropped[1].contains("attach=") &&
                     QUrl::fromPercentEncoding(dropped[1].toUtf8()).contains("report 1.pdf"),
                 qPrintable(dropped.join(' ')));
        window.Engine().Config.Options.UseMAPI = true;
        handOver.ComposeMail("ann@example.com", "Hi there", "");
        const QStringList composed = NextRecord();
        QCOMPARE(composed.size(), 2);
        QVERIFY2(composed[1].startsWith("mailto:ann@example.com") &&
                     QUrl::fromPercentEncoding(composed[1].toUtf8()).contains("subject=Hi there"),
                 qPrintable(composed.join(' ')));
    }

    // No client anywhere: the error, and the window stays; a handler whose command would need
    // a shell is refused, never run.
    void MissingOrHostileClientIsRefused() {
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(Folders_, dialogs);
        window.ShowMainWindow();
        QFile::remove(Dir_.filePath("config/mimeapps.list"));
        window.Host().RunEmailClient();
        QVERIFY(!window.Hidden());
        QCOMPARE(dialogs.Boxes.size(), size_t(1));
        QCOMPARE(dialogs.Boxes[0].Text, std::string("No E-Mail Client specified"));

        SetHandler(Handler_.toUtf8() + " %u; " + Handler_.toUtf8() + " pwned");
        dialogs.Boxes.clear();
        window.Host().RunEmailClient();
        TMailHandOver(window.Engine(), window.Host()).ComposeMail("a@b.example", "", "");
        QVERIFY(NothingStarted());
        QCOMPARE(dialogs.Boxes.size(), size_t(2));
        QVERIFY(dialogs.Boxes[0].Text.find("needs a shell") != std::string::npos);
        QVERIFY(!window.Hidden());
        SetHandler(Handler_.toUtf8() + " --compose %u");
    }
};

QTEST_MAIN(MailClientTest)
#include "MailClientTest.moc"
