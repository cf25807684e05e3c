// The preview window against the mail sandbox's Dovecot over TLS: a real message downloaded
// through the Preview command, answered through a recording mail client and deleted from
// the server from the window.
#include "checking/uCheckCycle.h"
#include "ui/uMain.h"
#include "ui/uPreview.h"
#include "ui/uPreviewCommand.h"

#include "support/TSandbox.h"

#include "TRecordingMailClient.h"
#include "TScriptedDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace qm;

namespace {

using test::WriteTestFile;

const char* const kMessage = "From: =?UTF-8?Q?J=C3=BCrgen?= <jurgen@localhost>\r\n"
                             "Reply-To: desk@localhost\r\n"
                             "To: ann@localhost\r\n"
                             "Subject: =?ISO-8859-1?Q?Caf=E9?= rates\r\n"
                             "Message-ID: <rates@example.com>\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                             "Coffee is dearer now.\r\n";

} // namespace

class PreviewE2ETest : public QObject {
    Q_OBJECT
    QTemporaryDir Dir_;
    // Records each start of the mailto handler; NextRecord yields the arguments of the next start
    // in order.
    test::TRecordingMailClient Client_;

private slots:
    void initTestCase() {
        // Without the sandbox the whole class is skipped before any folder or handler is set up.
        if (!test::TSandbox::Available()) QSKIP("no mail sandbox (QM_SANDBOX)");
        QVERIFY(Dir_.isValid());
        // The desktop's mailto handler is a script that records its arguments.
        const QString recorder = Dir_.filePath("bin/record");
        QVERIFY(Client_.Install(Dir_.path(), recorder));
        // The extra --compose argument makes each record two items, so the reply check can tell
        // the flag from the link.
        QVERIFY(Client_.SetHandler(recorder.toUtf8() + " --compose %u"));
    }

    void PreviewReplyAndDeleteAMessageOverTls() {
        test::TSandbox sandbox;
        // Points the TLS library at the sandbox's certificate; this has to happen before the check
        // opens its first connection.
        setenv("SSL_CERT_FILE", sandbox.CertFile().c_str(), 1);
        // Emptying the mailbox first makes the delivered message the only one, which the count of
        // 1 below relies on.
        sandbox.Clear("ann");
        sandbox.Deliver("ann", kMessage);

        // SafeDelete=1 is what lets the preview's Delete reach the server later in this test.
        QVERIFY(WriteTestFile(Dir_.filePath("folder/Quillmarsh.ini"),
                              "[Options]\r\nNumAccounts=1\r\nSafeDelete=1\r\n"
                              "[Account1]\r\nName=Ann\r\nServer=localhost\r\nEnabled=1\r\n"));
        QDir().mkpath(Dir_.filePath("folder/program"));
        test::TScriptedDialogs dialogs;
        TfrmPopMain window({Dir_.filePath("folder").toStdString() + "/",
                            Dir_.filePath("folder/program").toStdString() + "/"},
                           dialogs);
        TEngine& engine = window.Engine();
        engine.Filter.Lists.AllowList = {"*"}; // the check keeps the message on the server
        TAccountItem& ann = engine.Config.Account(engine.Config.IdAt(1));
        ann.Port = sandbox.Pop3sPort();
        ann.Security = 3; // TLS from the first byte
        ann.Login = "ann";
        ann.Password = sandbox.Password("ann");
        // The check must report exactly one message held on the server, since the preview needs it
        // still there.
        QCOMPARE(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
        QCOMPARE(ann.Mail.Count(), size_t{1});

        TReviewRow row;
        // The preview finds the message by the server number taken from the account's first listed
        // item.
        row.Key = ann.Mail.Items(0).MsgNum;
        PreviewServerMessage(window, engine.Config.IdAt(1), row);
        std::string boxes;
        for (const auto& box : dialogs.Boxes)
            boxes += box.Kind + ": " + box.Text + "\n";
        // Joining every box into one string means any unexpected dialog shows its text in the
        // failure message.
        QCOMPARE(boxes, std::string());
        TfrmPreview* preview = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* open = qobject_cast<TfrmPreview*>(widget); open && open->isVisible())
                preview = open;
        QVERIFY(preview);
        QVERIFY(preview->windowTitle().contains(QString::fromUtf8("[Café rates]")));
        QVERIFY(preview->BodyText().find("Coffee is dearer now.") != std::string::npos);
        QCOMPARE(preview->ReplyAddress(), std::string("desk@localhost"));
        // The download must leave the account disconnected once the message is shown.
        QVERIFY(!engine.Config.Account(engine.Config.IdAt(1)).Plugin->Connected());

        // Reply hands the mail client a link to the Reply-To address with the quoted body.
        preview->actReplyExecute();
        const QStringList reply = Client_.NextRecord();
        QCOMPARE(reply.size(), 2);
        QCOMPARE(reply[0], QString("--compose"));
        // Only the prefix up to Caf is compared, so the check does not depend on how the accented
        // letter is percent-encoded; the failing link is printed.
        QVERIFY2(reply[1].startsWith("mailto:desk@localhost?subject=Re:%20Caf") &&
                     reply[1].contains("Coffee%20is%20dearer%20now."),
                 qPrintable(reply[1]));

        // Delete (Safe Delete on) removes it from the server and closes the window.
        QVERIFY(preview->actDelete->isEnabled());
        // QPointer turns null if the window is deleted, so the final check works whether Delete
        // closes it or destroys it.
        QPointer<TfrmPreview> watched(preview);
        preview->actDelete->trigger();
        // Runs pending deleteLater calls now, so a window scheduled for deletion is gone before it
        // is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes.clear();
        for (const auto& box : dialogs.Boxes)
            boxes += box.Kind + ": " + box.Text + "\n";
        QCOMPARE(boxes, std::string());
        QCOMPARE(sandbox.MessageCount("ann"), size_t{0});
        QVERIFY(!watched || !watched->isVisible());
        // Leaves the sandbox mailbox empty for whatever runs after this test.
        sandbox.Clear("ann");
    }
};

QTEST_MAIN(PreviewE2ETest)
#include "PreviewE2ETest.moc"
