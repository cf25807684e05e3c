// The Preview command in the main window, its dialogs scripted, against a scripted POP3
// server: a server row downloads into a window, Stop and failures end it, junk rows open
// their file, and Check waits while a preview downloads.
#include "filtering/uJunkStore.h"
#include "ui/uMain.h"
#include "ui/uPreview.h"
#include "ui/uPreviewCommand.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include "support/TScriptedServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace qm;
using namespace qm::test;

namespace {

// One enabled account on the local address with Safe Delete on; TWindow overwrites the port and
// credentials in memory after loading, so the port written here is never the one used.
const char* const kOptions =
    "[Options]\r\nNumAccounts=1\r\nSafeDelete=1\r\n"
    "[Account1]\r\nName=Work\r\nServer=127.0.0.1\r\nPort=1\r\nEnabled=1\r\n";

// The subject is an encoded word and the body quoted-printable, so the preview's title and text
// can only contain the plain "Grüße" and "Schöne Grüße" if both were decoded.
const char* const kMessage = "From: Bob <bob@example.com>\n"
                             "To: ann@example.com\n"
                             "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n"
                             "Content-Type: text/plain; charset=utf-8\n"
                             "Content-Transfer-Encoding: quoted-printable\n"
                             "\n"
                             "Sch=C3=B6ne Gr=C3=BC=C3=9Fe\n";

// The exchange the client must follow to log in: greeting, CAPA, USER and PASS matching the
// credentials TWindow sets, then CAPA once more. Any step out of order shows up in Mismatches(),
// which the tests compare with an empty list.
std::vector<TStep> Login() {
    return {{Send, "+OK ready"},  {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."},
            {Expect, "USER ann"}, {Send, "+OK"},    {Expect, "PASS secret"},
            {Send, "+OK"},        {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."}};
}

// Appended to scripts where the download ends normally or with a refused RETR, so each of those
// must close the session with QUIT and then drop the connection.
const std::vector<TStep> kQuit = {{Expect, "QUIT"}, {Send, "+OK bye"}, {ExpectClosed}};

// The preview windows on screen.
std::vector<TfrmPreview*> OpenPreviews() {
    std::vector<TfrmPreview*> open;
    // Only visible windows count, since a closed preview may still exist until its deferred
    // deletion runs.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<TfrmPreview*>(widget); preview && preview->isVisible())
            open.push_back(preview);
    return open;
}

void ClosePreviews() {
    for (TfrmPreview* preview : OpenPreviews())
        preview->close();
    // Runs pending deleteLater deletions so closed previews are gone before the next count or
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window over one account on the server at port, holding message 1 (identifier
// "u1") and one junk entry: row 0 is the junk row, row 1 the server row.
class TWindow {
public:
    // Holds the data folder, including program/Junk where the junk entry's file is stored.
    QTemporaryDir Dir;
    test::TScriptedDialogs Dialogs;
    std::unique_ptr<TfrmPopMain> Window;
    // The stored junk file's name, relative to program/Junk in Dir;
    // JunkRowOpensItsFileOrSaysItIsGone deletes it to get the "gone" case.
    std::string JunkFile;

    // Port 1 is passed where no server is wanted; with a scripted server its port is used instead.
    explicit TWindow(int port) {
        Window = std::make_unique<TfrmPopMain>(test::DataFolderIn(Dir, kOptions), Dialogs);
        TEngine& engine = Window->Engine();
        TAccountItem& work = engine.Config.Account(engine.Config.IdAt(1));
        work.Port = port;
        work.Login = "ann";
        work.Password = "secret";
        // TimeOut is kept short so a failing step cannot stall the test for long.
        work.Security = 0;
        engine.Config.Options.TimeOut = 10;
        const TJunkEntry& entry = AddJunkEntry(engine.Filter, work, "spam@junk.example",
                                               "ann@example.com", "Offer", 100, 2);
        SaveJunkFile(engine.Filter, entry,
                     "From: spam@junk.example\r\nSubject: Offer\r\n\r\nBuy now.\r\n");
        JunkFile = entry.FileName;
        // Message 1 with identifier "u1" is what makes the client ask the server for LIST 1 and
        // RETR 1.
        TMailItem& item = work.Mail.Add();
        item.MsgNum = 1;
        item.UID = "u1";
        item.From = item.FromAddress = "bob@example.com";
        item.Subject = "Greetings";
        // Rebuilds the review list so it shows the junk row and the server row before any
        // selection is made.
        Window->RefreshList(1);
    }
    // Closing previews here keeps one test's windows from being counted in the next.
    ~TWindow() { ClosePreviews(); }
    TEngine& Engine() { return Window->Engine(); }
    TReviewCommands& Commands() { return Window->Commands(); }
    QTableView* List() { return Window->Review().MailList(); }
    // Clears first so exactly one row, or none for a negative row, ends up selected.
    void Select(int row) {
        QItemSelectionModel* selection = List()->selectionModel();
        selection->clearSelection();
        if (row >= 0)
            selection->select(Window->Review().Model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Joining kind and text per box makes a failed comparison show every box that appeared.
    std::string BoxTexts() {
        std::string texts;
        for (const auto& box : Dialogs.Boxes)
            texts += box.Kind + ": " + box.Text + "\n";
        return texts;
    }
};

} // namespace

class PreviewCommandTest : public QObject {
    Q_OBJECT
private slots:
    void NoSingleRowSelectedShowsTheBox() {
        TWindow w(1);
        QVERIFY(!w.Commands().actPreview->isEnabled());
        // Called directly because the disabled action cannot be triggered; with nothing selected
        // it must still refuse with the error box.
        PreviewSelected(*w.Window);
        QCOMPARE(w.BoxTexts(), std::string("error: No message selected.\n"));
        QVERIFY(OpenPreviews().empty());
        w.Select(1);
        QVERIFY(w.Commands().actPreview->isEnabled());
    }

    // A double click on a server row downloads the message and shows it decoded; the
    // connection ends with QUIT.
    void ServerRowOpensAWindowWithTheDecodedMessage() {
        // After login the client asks for the message size with LIST 1, then downloads it with
        // RETR 1.
        TScriptedServer server(Login() +
                               std::vector<TStep>{{Expect, "LIST 1"},
                                                  {Send, "+OK 1 200"},
                                                  {Expect, "RETR 1"},
                                                  {Send, std::string("+OK\n") + kMessage + "."}} +
                               kQuit);
        TWindow w(server.Port());
        w.Select(1);
        // The signal is emitted directly, as a double click on row 1 would emit it.
        emit w.List()->doubleClicked(w.Window->Review().Model().index(1, 0));
        // The command has already returned here with the download done, so the script can be
        // checked at once.
        server.Stop();
        QCOMPARE(server.Mismatches(), std::vector<std::string>());
        QCOMPARE(w.BoxTexts(), std::string());
        const auto open = OpenPreviews();
        QCOMPARE(open.size(), size_t{1});
        TfrmPreview* preview = open.front();
        QVERIFY(preview->windowTitle().startsWith("Preview - Quillmarsh"));
        QVERIFY(preview->windowTitle().contains(QString::fromUtf8("Grüße")));
        QVERIFY(!preview->FromFile());
        QCOMPARE(preview->PreviewMsgNum(), 1);
        QCOMPARE(preview->ReplyAddress(), std::string("bob@example.com"));
        QVERIFY(preview->BodyText().find("Schöne Grüße") != std::string::npos);
        QVERIFY(preview->OkButton()->isEnabled());
        QVERIFY(preview->actDelete->isEnabled()); // Safe Delete and a real identifier
        // The account's connection must be closed once the preview has its message.
        QVERIFY(!w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Plugin->Connected());
        QVERIFY(w.Commands().actPreview->isEnabled());
    }

    // While the server sends slowly, Check, Check All and Preview wait; Stop closes the window
    // without a box and ends the connection.
    void StopDuringTheDownloadClosesTheWindowSilently() {
        // About 2000 lines make the partial reply large; the pause before the closing dot keeps
        // the download running long enough to press Stop.
        std::string part = "+OK\nSubject: big\n\n";
        for (int i = 0; i < 2000; ++i)
            part += "line of text number " + std::to_string(i) + "\n";
        TScriptedServer server(Login() + std::vector<TStep>{{Expect, "LIST 1"},
                                                            {Send, "+OK 1 200000"},
                                                            {Expect, "RETR 1"},
                                                            {Send, part},
                                                            {Pause, 8000},
                                                            {Send, "."}});
        TWindow w(server.Port());
        w.Select(1);
        bool checkEnabled = true, checkAllEnabled = true, previewEnabled = true;
        bool stopped = false;
        QTimer watch;
        // Polls every 20 ms while the command runs; once a preview is open and Previewing is
        // running, it samples the three commands' enabled states and clicks Stop. The stopped flag
        // keeps it from acting twice.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const auto open = OpenPreviews();
            if (stopped || open.empty() || !w.Engine().Env.Run.Running(TActivity::Previewing))
                return;
            checkEnabled = w.Commands().actCheck->isEnabled();
            checkAllEnabled = w.Window->Review().CheckAllButton()->isEnabled();
            previewEnabled = w.Commands().actPreview->isEnabled();
            stopped = true;
            QTest::mouseClick(open.front()->StopButton(), Qt::LeftButton);
        });
        watch.start(20);
        QElapsedTimer took;
        took.start();
        // trigger() keeps events running until the preview ends, which is what lets the watch
        // timer fire inside it.
        w.Commands().actPreview->trigger();
        watch.stop();
        QVERIFY(stopped);
        // Taking less than the server's 8000 ms pause shows that Stop ended the download rather
        // than waiting for it.
        QVERIFY(took.elapsed() < 6000); // the server's pause did not have to pass
        QVERIFY(!checkEnabled);
        QVERIFY(!checkAllEnabled);
        QVERIFY(!previewEnabled);
        // Lets the stopped preview's deferred deletion happen before checking that no window
        // remains.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(OpenPreviews().empty());
        QCOMPARE(w.BoxTexts(), std::string());
        QVERIFY(!w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Plugin->Connected());
        // Stop must leave no activity running and re-enable Check and Check All.
        QVERIFY(w.Engine().Env.Run.Idle());
        QVERIFY(w.Commands().actCheck->isEnabled());
        QVERIFY(w.Window->Review().CheckAllButton()->isEnabled());
        server.Stop();
    }

    // A refused RETR: the box, and no window; with IgnoreRetrieveErrors the window stays empty.
    void ServerFailureShowsTheBoxUnlessIgnored() {
        // Each pass uses a fresh server and window; only IgnoreRetrieveErrors differs.
        for (bool ignore : {false, true}) {
            TScriptedServer server(Login() +
                                   std::vector<TStep>{{Expect, "LIST 1"},
                                                      {Send, "+OK 1 200"},
                                                      {Expect, "RETR 1"},
                                                      {Send, "-ERR message locked"}} +
                                   kQuit);
            TWindow w(server.Port());
            w.Engine().Config.Options.IgnoreRetrieveErrors = ignore;
            w.Select(1);
            w.Commands().actPreview->trigger();
            server.Stop();
            // Any preview discarded after the failure is deleted here so it is not counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const auto open = OpenPreviews();
            if (ignore) {
                QCOMPARE(w.BoxTexts(), std::string());
                QCOMPARE(open.size(), size_t{1});
                QVERIFY(open.front()->BodyText().empty());
                QVERIFY(open.front()->OkButton()->isEnabled());
            } else {
                QVERIFY(open.empty());
                QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});
                QCOMPARE(w.Dialogs.Boxes[0].Kind, std::string("error"));
                const std::string& text = w.Dialogs.Boxes[0].Text;
                QVERIFY(text.starts_with("Unable to Retrieve message.\r\n\r\n"));
                // Something must follow the fixed prefix, so the box carries more than the generic
                // sentence.
                QVERIFY(text.size() >
                        std::string_view("Unable to Retrieve message.\r\n\r\n").size());
            }
            QVERIFY(!w.Engine().Config.Account(w.Engine().Config.IdAt(1)).Plugin->Connected());
        }
    }

    // No server: no window and no box, but the status line says why.
    void ConnectionFailureIsShownInTheStatusLine() {
        // No server listens on port 1, so the connection fails before any login.
        TWindow w(1);
        w.Select(1);
        w.Commands().actPreview->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(OpenPreviews().empty());
        QCOMPARE(w.BoxTexts(), std::string());
        QVERIFY(w.Window->statusBar()->currentMessage().startsWith(
            "The message could not be previewed:"));
    }

    // A junk row opens its stored file with Space; a file gone since says so.
    void JunkRowOpensItsFileOrSaysItIsGone() {
        TWindow w(1);
        // The window must be shown and active for the Space key to reach the list.
        w.Window->show();
        w.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.Window.get()));
        w.Select(0);
        w.List()->setFocus();
        // Row 0 is the junk row, so Space opens the stored file instead of contacting a server.
        QTest::keyClick(w.List(), Qt::Key_Space);
        auto open = OpenPreviews();
        QCOMPARE(open.size(), size_t{1});
        QVERIFY(open.front()->FromFile());
        QVERIFY(open.front()->windowTitle().startsWith("Preview Message - Quillmarsh"));
        QVERIFY(open.front()->BodyText().find("Buy now.") != std::string::npos);
        QCOMPARE(w.BoxTexts(), std::string());
        ClosePreviews();

        // The junk row stays selected, so triggering Preview again looks for the file that has
        // just been removed.
        QVERIFY(
            QFile::remove(w.Dir.filePath("program/Junk/" + QString::fromStdString(w.JunkFile))));
        w.Commands().actPreview->trigger();
        QVERIFY(OpenPreviews().empty());
        QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});
        QCOMPARE(w.Dialogs.Boxes[0].Kind, std::string("information"));
        QCOMPARE(w.Dialogs.Boxes[0].Caption, std::string("Preview"));
        QCOMPARE(w.Dialogs.Boxes[0].Text,
                 std::string("Cannot preview this e-mail. It may have been deleted."));
    }
};

// The tests create widgets, so they need a full application object rather than a GUI-less one.
QTEST_MAIN(PreviewCommandTest)
#include "PreviewCommandTest.moc"
