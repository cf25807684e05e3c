// The preview window on a real message: its fields and views, Save and Print, the download's
// Stop and closing, Delete, Reply through a recording mail client, links, and its settings.
#include "config/uPreviewSettings.h"
#include "config/uToolbarLayout.h"
#include "filtering/uJunkStore.h"
#include "review/uMessageContent.h"
#include "review/uPreview.h"
#include "ui/uCommandIcons.h"
#include "ui/uMain.h"
#include "ui/uPartsList.h"
#include "ui/uPreview.h"
#include "ui/uPreviewBody.h"
#include "ui/uReviewPage.h"

#include "TRecordingMailClient.h"
#include "TScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace qm;

namespace {

std::shared_ptr<const TParsedMessage> Parsed(const std::string& raw) {
    return std::make_shared<const TParsedMessage>(std::make_shared<const std::string>(raw));
}

const char* const kOptions =
    "[Options]\r\nNumAccounts=1\r\n"
    "[Account1]\r\nName=Work\r\nServer=127.0.0.1\r\nPort=1\r\nEnabled=1\r\n";

const char* const kMultipart = "From: Ann Example <ann@example.com>\r\n"
                               "To: bob@example.com\r\n"
                               "Cc: carol@example.com\r\n"
                               "Subject: Re: Invoice 3/4 <copy>\r\n"
                               "Date: Tue, 1 Dec 2026 10:00:00 +0000\r\n"
                               "X-Mailer: Test Mailer 1.0\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                               "\r\n"
                               "--b1\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "\r\n"
                               "Hello Bob,\r\n"
                               "see https://example.com/invoice or write to help@example.com.\r\n"
                               "--b1\r\n"
                               "Content-Type: application/pdf; name=\"invoice.pdf\"\r\n"
                               "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n"
                               "\r\n"
                               "JVBERi0xLjQKJcfsj6IK\r\n"
                               "--b1--\r\n";

const char* const kPlain = "From: dave@example.com\r\nTo: bob@example.com\r\nSubject: Plain\r\n"
                           "\r\nJust text.\r\n";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using test::WriteTestFile;

} // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir Dir_;
    test::TRecordingMailClient Client_;
    std::unique_ptr<QTemporaryDir> Data_;
    std::unique_ptr<test::TScriptedDialogs> Dialogs_;
    std::unique_ptr<TfrmPopMain> Main_;

    TFolders Folders(const QByteArray& extra = {}) {
        Data_ = std::make_unique<QTemporaryDir>();
        WriteTestFile(Data_->filePath("Quillmarsh.ini"), QByteArray(kOptions) + extra);
        QDir(Data_->path()).mkdir("program");
        return {Data_->path().toStdString() + "/", Data_->filePath("program").toStdString() + "/"};
    }
    TfrmPopMain& Main(const QByteArray& extra = {}) {
        Main_.reset();
        Dialogs_ = std::make_unique<test::TScriptedDialogs>();
        Main_ = std::make_unique<TfrmPopMain>(Folders(extra), *Dialogs_);
        return *Main_;
    }
    // A window showing raw as a server message of account 1.
    TfrmPreview* Show(const char* raw, const std::string& deleteUID = "uid-1") {
        auto* preview = new TfrmPreview(*Main_);
        preview->SetServerMessage(Main_->Engine().Config.FindIdAt(1), 2, deleteUID);
        preview->show();
        preview->BeginDownload();
        preview->EndDownload();
        preview->ShowMessage(Parsed(raw));
        return preview;
    }
    std::vector<test::TScriptedDialogs::TBox>& Boxes() { return Dialogs_->Boxes; }

private slots:
    void initTestCase() {
        QVERIFY(Dir_.isValid());
        // A mailto handler that records its arguments, in the test's own XDG folders.
        const QString recorder = Dir_.filePath("bin/record");
        QVERIFY(Client_.Install(Dir_.path(), recorder));
        QVERIFY(Client_.SetHandler(recorder.toUtf8() + " %u"));
    }
    void cleanup() { Main_.reset(); }

    // A multipart message fills the fields, CC and X-Mailer show only when filled, the tabs
    // switch between the body with its parts list and the raw text without it.
    void FieldsTabsAndPartsList() {
        Main();
        TfrmPreview* preview = Show(kMultipart);
        QCOMPARE(preview->windowTitle(),
                 QString("Preview Message - Quillmarsh [Re: Invoice 3/4 <copy>]"));
        QCOMPARE(preview->HeaderField(TfrmPreview::FromLine)->text(),
                 QString("Ann Example <ann@example.com>"));
        QCOMPARE(preview->HeaderField(TfrmPreview::CcLine)->text(), QString("carol@example.com"));
        QVERIFY(preview->HeaderLineShown(TfrmPreview::CcLine));
        QVERIFY(preview->HeaderLineShown(TfrmPreview::XMailerLine));
        QVERIFY(preview->BodyBox()->toPlainText().contains("Hello Bob,"));
        QVERIFY(preview->Parts()->isVisible());
        QCOMPARE(preview->Parts()->Parts().size(), size_t(2));

        preview->Tabs()->setCurrentIndex(1);
        QCOMPARE(preview->BodyBox()->toPlainText().toUtf8(),
                 QByteArray(kMultipart).replace("\r\n", "\n"));
        QVERIFY(!preview->Parts()->isVisible());
        preview->Tabs()->setCurrentIndex(0);
        QVERIFY(preview->Parts()->isVisible());
        QVERIFY(!preview->BodyBox()->toPlainText().contains("Content-Type"));

        TfrmPreview* plain = Show(kPlain);
        QVERIFY(!plain->HeaderLineShown(TfrmPreview::CcLine));
        QVERIFY(!plain->HeaderLineShown(TfrmPreview::XMailerLine));
        QVERIFY(!plain->Parts()->isVisible());

        // Bytes that are not UTF-8 show as replacement characters and are saved unchanged.
        const std::string broken = std::string(kPlain) + "caf\xE9\r\n";
        auto* raw = new TfrmPreview(*Main_);
        raw->show();
        raw->ShowMessage(Parsed(broken));
        raw->Tabs()->setCurrentIndex(1);
        QVERIFY(raw->BodyBox()->toPlainText().contains(QString("caf") + QChar(0xFFFD)));
    }

    // Save proposes the subject made safe; .eml writes the raw message, .txt the header
    // block and the text shown.
    void SaveWritesEmlAndTxt() {
        Main();
        TfrmPreview* preview = Show(kMultipart);
        const QString eml = Data_->filePath("saved.eml"), txt = Data_->filePath("saved.TXT");
        Dialogs_->NextFileNames = {eml, txt};
        preview->actSaveExecute();
        QCOMPARE(Boxes().back().Kind, std::string("save"));
        QCOMPARE(Boxes().back().Text, std::string("Invoice 3 4  copy"));
        QCOMPARE(ReadAll(eml), QByteArray(kMultipart));
        preview->actSaveExecute();
        const QByteArray text = ReadAll(txt);
        QVERIFY2(text.startsWith("From: Ann Example <ann@example.com>\nTo: bob@example.com\n"
                                 "Subject: Re: Invoice 3/4 <copy>\n" +
                                 QByteArray(70, '-') + "\n\nHello Bob,\n"),
                 text.constData());
        // A message without a final line break gets one.
        TfrmPreview* cut = Show("Subject: x\r\n\r\nno end");
        Dialogs_->NextFileNames = {eml};
        cut->actSaveExecute();
        QCOMPARE(ReadAll(eml), QByteArray("Subject: x\r\n\r\nno end\r\n"));
        // A folder that cannot be written: shown, nothing thrown.
        Dialogs_->NextFileNames = {Data_->filePath("none/x.eml")};
        cut->actSaveExecute();
        QCOMPARE(Boxes().back().Kind, std::string("error"));
    }

    // The save dialog opens in the documents folder, later in the folder last saved to, and
    // proposes the decoded subject.
    void SaveStartsInDocumentsThenTheLastFolder() {
        Main();
        const QString documents = Dir_.filePath("My Documents");
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(WriteTestFile(Dir_.filePath("config/user-dirs.dirs"),
                              "XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n"));
        TfrmPreview* preview = Show(
            "From: a@example.com\r\nSubject: =?UTF-8?B?R3LDvMOfZS9SZWNobnVuZw==?=\r\n\r\nx\r\n");
        const QString chosen = Data_->filePath("mail/first.eml");
        QVERIFY(QDir().mkpath(Data_->filePath("mail")));
        Dialogs_->NextFileNames = {chosen};
        preview->actSaveExecute();
        QCOMPARE(Boxes().back().Text, std::string("Grüße Rechnung"));
        QCOMPARE(Dialogs_->DialogFolders.back(), documents);
        preview->actSaveExecute(); // cancelled
        QCOMPARE(Dialogs_->DialogFolders.back(), Data_->filePath("mail"));
        QFile::remove(Dir_.filePath("config/user-dirs.dirs"));
    }

    // Both toolbars show an icon beside each caption: the theme's, else the program's own.
    void ToolbarsShowIcons() {
        TfrmPopMain& main = Main();
        const QString theme = QIcon::themeName();
        QIcon::setThemeName("no-such-theme");
        auto* preview = new TfrmPreview(main);
        QIcon::setThemeName(theme);
        for (QToolBar* bar : {main.Review().MailBar(), preview->ToolBar()}) {
            QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            for (QAction* action : bar->actions()) {
                if (action->isSeparator()) continue;
                auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                QVERIFY(button);
                const QIcon icon = button->icon();
                QVERIFY2(!icon.pixmap(16, 16).isNull(), qPrintable(button->text()));
                QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            }
        }
        QVERIFY(!OwnCommandIcon(TCommandIcon::Reply).pixmap(16, 16).isNull());
    }

    void PrintToPdfWritesEveryPage() {
        Main();
        std::string raw = "Subject: Long\r\n\r\n";
        for (int i = 0; i < 400; ++i)
            raw += "Line " + std::to_string(i) + "\r\n";
        TfrmPreview* preview = Show(raw.c_str());
        const QString pdf = Data_->filePath("out.pdf");
        preview->PrintToPdf(pdf);
        const QByteArray bytes = ReadAll(pdf);
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY2(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") +
                         bytes.count("/Type/Page\n") >
                     1,
                 "the body runs over several pages");
    }

    // While the download runs the window does not close; Escape presses Stop, which enables
    // OK, and then Escape closes.
    void ClosingRefusedDuringDownloadEscapeStops() {
        Main();
        QPointer<TfrmPreview> preview = new TfrmPreview(*Main_);
        preview->SetServerMessage(Main_->Engine().Config.FindIdAt(1), 1, "");
        preview->show();
        preview->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(preview));
        preview->BeginDownload();
        QVERIFY(preview->ProgressPanel()->isVisible());
        QVERIFY(!preview->close());
        QVERIFY(preview->isVisible());
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(preview->StopRequested());
        QVERIFY(preview->OkButton()->isEnabled());
        // The panel lies over the middle of the body box, also after a resize.
        preview->resize(700, 600);
        const auto offCentre = [&preview] {
            const QRect panel = preview->ProgressPanel()->geometry();
            const QRect body(preview->BodyBox()->mapTo(preview->centralWidget(), QPoint(0, 0)),
                             preview->BodyBox()->size());
            return std::max(qAbs(panel.center().x() - body.center().x()),
                            qAbs(panel.center().y() - body.center().y()));
        };
        QTRY_VERIFY_WITH_TIMEOUT(offCentre() <= 2, 5000);
        preview->EndDownload();
        preview->ShowMessage(Parsed(kMultipart));

        // Ctrl+F6 and Ctrl+Tab switch the tabs.
        QTest::keyClick(preview, Qt::Key_F6, Qt::ControlModifier);
        QCOMPARE(preview->Tabs()->currentIndex(), 1);
        QTest::keyClick(preview, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(preview->Tabs()->currentIndex(), 0);

        // The first click into a header line selects it whole; the next one places the cursor.
        QLineEdit* from = preview->HeaderField(TfrmPreview::FromLine);
        QTest::mouseClick(from, Qt::LeftButton, {}, QPoint(5, from->height() / 2));
        QCOMPARE(from->selectedText(), from->text());
        QTest::mouseClick(from, Qt::LeftButton, {}, QPoint(5, from->height() / 2));
        QVERIFY(from->selectedText().isEmpty());

        QTest::keyClick(preview, Qt::Key_Escape);
        QTRY_VERIFY(preview.isNull());
    }

    // Delete follows Safe Delete with its hint; a message gone from the account's list is
    // reported and the window stays.
    void DeleteEnablingAndHints() {
        Main();
        TfrmPreview* preview = Show(kPlain, "");
        QVERIFY(!preview->actDelete->isEnabled());
        QCOMPARE(preview->actDelete->toolTip(), QString(kPreviewNoDeleteHint));
        preview->SetServerMessage(Main_->Engine().Config.FindIdAt(1), 2, "uid-2");
        QVERIFY(preview->actDelete->isEnabled());
        QCOMPARE(preview->actDelete->toolTip(), QString(kPreviewDeleteHint));
        preview->actDeleteExecute();
        QCOMPARE(Boxes().back().Kind, std::string("error"));
        QVERIFY(preview->isVisible());
    }

    // A junk preview's Delete removes its junk entry and file, then the window closes.
    void JunkDeleteRemovesTheEntry() {
        TfrmPopMain& main = Main();
        TEngine& engine = main.Engine();
        const TJunkEntry entry =
            AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                         "spam@junk.example", "me@example.com", "Offer", 46000, 1);
        SaveJunkFile(engine.Filter, entry, kPlain);
        const QString file = QString::fromStdString(JunkFilePath(engine.Filter, entry));
        QVERIFY(QFile::exists(file));
        QPointer<TfrmPreview> preview = new TfrmPreview(main);
        TDeleteRow row;
        row.Junk = true;
        row.FileName = entry.FileName;
        row.From = entry.FromAddress;
        preview->SetJunkMessage(Main_->Engine().Config.FindIdAt(1), row);
        preview->show();
        preview->ShowMessage(Parsed(kPlain));
        QVERIFY(preview->actDelete->isEnabled());
        preview->actDeleteExecute();
        QVERIFY(!QFile::exists(file));
        QVERIFY(engine.Config.Account(engine.Config.IdAt(1)).JunkList.empty());
        QTRY_VERIFY(preview.isNull());
    }

    // Reply hands the reply address, the subject and the quoted body (or the selection) to
    // the mail client.
    void ReplyThroughTheMailClient() {
        Main();
        TfrmPreview* preview = Show(kMultipart);
        preview->actReplyExecute();
        QString link = NextLink();
        QVERIFY2(link.startsWith("mailto:ann@example.com?subject=Re: Invoice 3/4 <copy>&body=\n> "
                                 "Hello Bob,\n> see https"),
                 qPrintable(link));
        QTextCursor cursor = preview->BodyBox()->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        preview->BodyBox()->setTextCursor(cursor);
        preview->actReplyExecute();
        link = NextLink();
        QVERIFY2(link.endsWith("&body=\n> Hello"), qPrintable(link));
    }

    // Save, Print, Reply and Delete wait for the message: during the download they are off
    // and do nothing; a download that brought no message allows Delete alone.
    void CommandsWaitForTheMessage() {
        Main();
        auto* preview = new TfrmPreview(*Main_);
        preview->SetServerMessage(Main_->Engine().Config.FindIdAt(1), 2, "uid-1");
        preview->show();
        preview->BeginDownload();
        const QList<QAction*> commands{preview->actSave, preview->actPrint, preview->actReply,
                                       preview->actDelete};
        for (QAction* command : commands)
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        Dialogs_->NextFileNames = {Data_->filePath("early.eml")};
        preview->actReplyExecute();
        preview->actSaveExecute();
        QVERIFY(Client_.NothingStarted());
        QVERIFY(Boxes().empty());
        preview->ShowMessage(Parsed(kPlain));
        QVERIFY(!preview->actReply->isEnabled()); // still processing
        preview->EndDownload();
        for (QAction* command : commands)
            QVERIFY2(command->isEnabled(), qPrintable(command->objectName()));
        preview->actReplyExecute();
        QVERIFY2(NextLink().startsWith("mailto:dave@example.com?subject=Re: Plain&body="),
                 "the reply carries the loaded message");

        auto* empty = new TfrmPreview(*Main_);
        empty->SetServerMessage(Main_->Engine().Config.FindIdAt(1), 3, "uid-3");
        empty->show();
        empty->BeginDownload();
        empty->EndDownload(); // the server gave nothing (IgnoreRetrieveErrors)
        QVERIFY(!empty->actSave->isEnabled());
        QVERIFY(!empty->actReply->isEnabled());
        QVERIFY(empty->actDelete->isEnabled());
    }

    // Reply with no mail client on the desktop says why in a box, and starts nothing.
    void ReplyWithoutAMailClientSaysWhy() {
        Main();
        TfrmPreview* preview = Show(kMultipart);
        QVERIFY(QFile::remove(Dir_.filePath("config/mimeapps.list")));
        preview->actReplyExecute();
        QVERIFY(Client_.SetHandler(Dir_.filePath("bin/record").toUtf8() + " %u"));
        QVERIFY(Client_.NothingStarted());
        QCOMPARE(Boxes().size(), size_t(1));
        QCOMPARE(Boxes()[0].Kind, std::string("error"));
        QVERIFY2(Boxes()[0].Text.find("No E-Mail Client specified") == 0 &&
                     Boxes()[0].Text.find("x-scheme-handler/mailto") != std::string::npos,
                 Boxes()[0].Text.c_str());
    }

    // A click on a link hands it to the desktop; nothing is ever loaded for the body.
    void LinksOpenOnAClickAndNothingIsFetched() {
        Main();
        TfrmPreview* preview = Show(kMultipart);
        QList<QUrl> opened;
        preview->Body()->OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        const QString text = preview->BodyBox()->toPlainText();
        QTextCursor cursor(preview->BodyBox()->document());
        // The link covers the address exactly, on every line of a CR LF body.
        for (const char* edge : {"https", "help@"}) {
            cursor.setPosition(int(text.indexOf(edge)));
            QVERIFY(!cursor.charFormat().isAnchor());
            cursor.setPosition(int(text.indexOf(edge)) + 1);
            QVERIFY2(cursor.charFormat().isAnchor(), edge);
        }
        cursor.setPosition(int(text.indexOf("example.com.")) + 11);
        QVERIFY(cursor.charFormat().isAnchor());
        cursor.movePosition(QTextCursor::NextCharacter);
        QVERIFY(!cursor.charFormat().isAnchor());
        cursor.setPosition(int(text.indexOf("example.com/invoice")));
        const QPoint at = preview->BodyBox()->cursorRect(cursor).center();
        QTest::mouseClick(preview->BodyBox()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(opened, QList<QUrl>{QUrl("https://example.com/invoice")});
        // A mail link hands over its address and message fields, never a file to attach.
        opened.clear();
        emit preview->Body()->anchorClicked(
            QUrl("mailto:x@example.com?subject=Hi&attach=/home/me/.ssh/id_rsa"));
        QCOMPARE(opened, QList<QUrl>{QUrl("mailto:x@example.com?subject=Hi")});
        QVERIFY(preview->Body()
                    ->loadResource(QTextDocument::ImageResource, QUrl("http://example.com/a.png"))
                    .isNull());

        const QList<TBodyLink> links =
            FindBodyLinks("(www.example.org), <mailto:x@y.example> a@b.example. "
                          "javascript:alert(1) file:///etc/passwd not@an@address x@y");
        QStringList hrefs;
        for (const TBodyLink& link : links)
            hrefs << link.Href;
        QCOMPARE(hrefs, (QStringList{"http://www.example.org", "mailto:x@y.example",
                                     "mailto:a@b.example"}));
    }

    // What a window leaves at its close is what the next one opens with, placed 32 pixels
    // away from a window still open there.
    void SettingsSurviveAndWindowsDoNotCover() {
        TfrmPopMain& main = Main("[Preview]\r\nLeft=0\r\nTop=0\r\nTab=1\r\nFontSize=10\r\n");
        auto* first = new TfrmPreview(main);
        auto* second = new TfrmPreview(main);
        QCOMPARE(first->pos(), QPoint(0, 0));
        QCOMPARE(second->pos(), QPoint(32, 32));
        QCOMPARE(first->BodyBox()->font().pointSize(), 10);
        first->show();
        first->ShowMessage(Parsed(kPlain));
        QCOMPARE(first->Tabs()->currentIndex(), 1); // the stored tab
        first->Tabs()->setCurrentIndex(0);
        first->BodyBox()->setReadOnly(false);
        first->resize(640, 480);
        QVERIFY(first->close());
        const TPreviewSettings saved = LoadPreviewSettings(main.Engine().Env.Folders.OptionsFile());
        QCOMPARE(saved.Tab, 0);
        QCOMPARE(saved.Width, 640);
        QCOMPARE(saved.Height, 480);
        QVERIFY(!saved.ReadOnly);
        QVERIFY(ReadAll(Data_->filePath("Quillmarsh.ini")).contains("Name=Work"));
        auto* third = new TfrmPreview(main);
        QCOMPARE(third->size(), QSize(640, 480));
        QVERIFY(!third->BodyBox()->isReadOnly());
        // The toolbar arrangement is written only after the dialog was used.
        const QString customize = Data_->filePath("Preview.customize");
        QVERIFY(!QFile::exists(customize));

        // A stored arrangement applies to every new preview window.
        WriteToolbarLayouts(customize.toStdString(),
                            {{"PreviewToolBar", true, {"actReply", "-", "actSave"}}});
        auto* fourth = new TfrmPreview(main);
        const QList<QAction*> shown = fourth->ToolBar()->actions();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], fourth->actReply);
        QVERIFY(shown[1]->isSeparator());
        QCOMPARE(shown[2], fourth->actSave);
    }

private:
    // The mailto link of the recorder's next start, percent-decoded.
    QString NextLink() {
        const QStringList record = Client_.NextRecord();
        return record.isEmpty() ? QString() : QUrl::fromPercentEncoding(record[0].toUtf8());
    }
};

QTEST_MAIN(PreviewWindowTest)
#include "PreviewWindowTest.moc"
