// The preview's parts list: its entries and commands, refusing programs whatever their name
// claims, handing safe parts to the desktop through xdg-open (a stub here that records what
// it was given), showing text parts, and saving parts to files the user chose.
#include "ui/uMain.h"
#include "ui/uPartsList.h"
#include "ui/uQtHost.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qm;

namespace {

const QByteArray kPdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n";
const QByteArray kElf = QByteArray("\x7F"
                                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                   16) +
                        "payload";

QByteArray Attachment(const char* type, const char* name, const QByteArray& bytes) {
    return QByteArray("--b\r\nContent-Type: ") + type + "; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bytes.toBase64() + "\r\n";
}

// Entries: Body, Message.htm, invoice.pdf, invoice.pdf.exe, setup.pdf (a program inside).
std::shared_ptr<const std::string> Message() {
    QByteArray raw = "From: a@example.org\r\nTo: b@example.org\r\nSubject: parts\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n"
                     "--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n"
                     "<p>caf\xe9</p>\r\n";
    raw += Attachment("application/pdf", "invoice.pdf", kPdf);
    raw += Attachment("application/octet-stream", "invoice.pdf.exe", "MZ\x90\0program");
    raw += Attachment("application/pdf", "setup.pdf", kElf);
    raw += "--b--\r\n";
    return std::make_shared<const std::string>(raw.toStdString());
}

TFolders FoldersIn(const QTemporaryDir& dir) {
    return test::DataFolderIn(dir, "[Options]\r\nNumAccounts=0\r\n");
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray Decoded(const std::shared_ptr<const std::string>& raw, size_t index) {
    return QByteArray::fromStdString(DecodedPart(*raw, index));
}

const std::string kRefusal =
    "Because of the Security Risk, Quillmarsh doesn't allow the opening of Executable files.";

} // namespace

class PartsListTest : public QObject {
    Q_OBJECT

    QTemporaryDir Data_, Stub_, Parts_;
    test::TScriptedDialogs Dialogs_;
    std::unique_ptr<TfrmPopMain> Window_;
    std::unique_ptr<TPartsList> List_;
    std::shared_ptr<const std::string> Raw_;
    QByteArray Path_;

    TQtHost& Host() { return Window_->Host(); }
    // The path the stub xdg-open was last started with, once it has run.
    QString OpenedPath() {
        const QString args = Stub_.filePath("args");
        if (!QTest::qWaitFor([&] { return QFile::exists(args); }, 5000)) return {};
        const QString path = QString::fromUtf8(Read(args)).trimmed();
        QFile::remove(args);
        return path;
    }
    void Select(int row) { List_->setCurrentRow(row); }

private slots:
    void initTestCase() {
        // A stub handler first on PATH records the one argument it was given.
        const QString stub = Stub_.filePath("xdg-open");
        QFile file(stub);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                   "mv \"$d/args.tmp\" \"$d/args\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Path_ = qgetenv("PATH");
        qputenv("PATH", Stub_.path().toLocal8Bit() + ":" + Path_);
        Window_ = std::make_unique<TfrmPopMain>(FoldersIn(Data_), Dialogs_);
    }
    void cleanupTestCase() {
        List_.reset();
        Window_.reset();
        qputenv("PATH", Path_);
    }
    void init() {
        Dialogs_.Boxes.clear();
        Dialogs_.NextFileNames.clear();
        List_ = std::make_unique<TPartsList>(Host(), nullptr, Parts_.path().toStdString());
        Raw_ = Message();
        List_->SetMessage(std::make_shared<const TParsedMessage>(Raw_));
    }

    // A compact list: one line per part with a small icon and its size, four lines in a
    // list of modest height.
    void CompactLinesWithSizes() {
        QCOMPARE(List_->viewMode(), QListView::ListMode);
        QVERIFY(List_->iconSize().height() <= 16);
        QCOMPARE(List_->item(2)->data(TPartsList::SizeRole).toString(),
                 QLocale().formattedDataSize(kPdf.size(), 1, QLocale::DataSizeTraditionalFormat));
        List_->resize(300, List_->sizeHint().height());
        List_->show();
        QVERIFY(QTest::qWaitForWindowExposed(List_.get()));
        QVERIFY(List_->sizeHint().height() < 5 * (List_->fontMetrics().height() + 8));
        for (int row = 0; row < 4; ++row)
            QVERIFY2(List_->viewport()->rect().contains(List_->visualItemRect(List_->item(row))),
                     qPrintable(List_->item(row)->text()));
        const QRect first = List_->visualItemRect(List_->item(0));
        QVERIFY(first.height() <= List_->fontMetrics().height() + 8);
        List_->hide();
    }

    // One entry per part with its name, icon and accessible name; selection enables Open and
    // Save, Save All always is; the menu holds the commands in order with Open the default.
    void EntriesAndEnabling() {
        const QStringList names = {"Body", "Message.htm", "invoice.pdf", "invoice.pdf.exe",
                                   "setup.pdf"};
        QCOMPARE(List_->count(), int(names.size()));
        for (int row = 0; row < List_->count(); ++row) {
            QCOMPARE(List_->item(row)->text(), names[row]);
            QCOMPARE(List_->item(row)->data(Qt::AccessibleTextRole).toString(), names[row]);
            QVERIFY(!List_->item(row)->icon().isNull());
        }
        QVERIFY(!List_->accessibleName().isEmpty());
        QVERIFY(!List_->actAttachmentOpen->isEnabled());
        QVERIFY(!List_->actAttachmentSave->isEnabled());
        QVERIFY(List_->actAttachmentSaveAll->isEnabled());
        Select(2);
        QVERIFY(List_->actAttachmentOpen->isEnabled());
        QVERIFY(List_->actAttachmentSave->isEnabled());
        List_->SetMessage(
            std::make_shared<const TParsedMessage>(Raw_)); // a new message: no selection
        QVERIFY(!List_->actAttachmentOpen->isEnabled());

        auto* menu = List_->findChild<QMenu*>();
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QString("&Open..."));
        QCOMPARE(actions[1]->text(), QString("&Save..."));
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), QString("Save &All Attachments..."));
        QCOMPARE(menu->defaultAction(), actions[0]);
    }

    // A program by its name, or one inside a part named as a document: the security box and
    // nothing written, nothing started.
    void OpenRefusesPrograms_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("invoice.pdf.exe") << 3;
        QTest::newRow("setup.pdf holding a program") << 4;
    }
    void OpenRefusesPrograms() {
        QFETCH(int, row);
        Select(row);
        List_->actAttachmentOpenExecute();
        QCOMPARE(Dialogs_.Boxes.size(), size_t(1));
        QCOMPARE(Dialogs_.Boxes[0].Kind, std::string("error"));
        QCOMPARE(Dialogs_.Boxes[0].Text, kRefusal);
        QVERIFY(List_->Files().Files().empty());
        QVERIFY(List_->Files().Folder().empty());
        QTest::qWait(100);
        QVERIFY(!QFile::exists(Stub_.filePath("args")));
    }

    // A document and the HTML text go to the private folder, 0600, decoded, and to xdg-open;
    // they are gone with the list.
    void OpenHandsPartsToTheDesktop() {
        Select(2);
        List_->actAttachmentOpenExecute();
        const QString pdf = OpenedPath();
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(QFileInfo(pdf).absolutePath(), QString::fromStdString(List_->Files().Folder()));
        QCOMPARE(QFileInfo(pdf).fileName(), QString("invoice.pdf"));
        struct stat info {};
        QCOMPARE(::stat(pdf.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QCOMPARE(Read(pdf), kPdf);

        Select(1);
        List_->actAttachmentOpenExecute();
        const QString html = OpenedPath();
        QCOMPARE(QFileInfo(html).fileName(), QString("Message.htm"));
        // The text is UTF-8 with a mark that says so, whatever charset the page declared.
        QCOMPARE(Read(html), QByteArray("\xEF\xBB\xBF") + Decoded(Raw_, 1));
        QVERIFY(Read(html).contains("caf\xc3\xa9"));
        QVERIFY(Dialogs_.Boxes.empty());

        const QString folder = QString::fromStdString(List_->Files().Folder());
        List_.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    void OpenWithoutXdgOpen() {
        qputenv("PATH", Parts_.path().toLocal8Bit()); // no xdg-open there
        Select(2);
        List_->actAttachmentOpenExecute();
        qputenv("PATH", Stub_.path().toLocal8Bit() + ":" + Path_);
        QCOMPARE(Dialogs_.Boxes.size(), size_t(1));
        QVERIFY(Dialogs_.Boxes[0].Text.find("xdg-open") != std::string::npos);
    }

    // A text part goes to the body box; Enter and a double click open as the command does.
    void OpenShowsTextParts() {
        QSignalSpy shown(List_.get(), &TPartsList::ShowText);
        Select(0);
        QTest::keyClick(List_.get(), Qt::Key_Return);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown[0][0].toString().trimmed(), QString("Hello there"));
        emit List_->itemDoubleClicked(List_->item(0));
        QCOMPARE(shown.count(), 2);
        QVERIFY(List_->Files().Folder().empty());
    }

    // Save proposes the entry's name and writes the decoded bytes to the chosen file,
    // replacing it; a folder that cannot be written gives the box with the name.
    void SaveWritesTheChosenFile() {
        QTemporaryDir target;
        const QString chosen = target.filePath("saved.pdf");
        QFile old(chosen);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file the user chose to replace");
        old.close();
        Dialogs_.NextFileNames = {chosen, target.filePath("missing/saved.pdf")};
        Select(2);
        List_->actAttachmentSaveExecute();
        QCOMPARE(Dialogs_.Boxes.size(), size_t(1));
        QCOMPARE(Dialogs_.Boxes[0].Kind, std::string("save"));
        QCOMPARE(Dialogs_.Boxes[0].Text, std::string("invoice.pdf"));
        QCOMPARE(Read(chosen), kPdf);

        List_->actAttachmentSaveExecute();
        QCOMPARE(Dialogs_.Boxes.size(), size_t(3));
        QCOMPARE(Dialogs_.Boxes[2].Kind, std::string("error"));
        QCOMPARE(Dialogs_.Boxes[2].Text, "Failed to Save Attachment.\n\n" +
                                             target.filePath("missing/saved.pdf").toStdString());
        QCOMPARE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"saved.pdf"});
    }

    // Save All runs one dialog per entry in order; a cancelled dialog skips its entry only.
    void SaveAllOneDialogEach() {
        QTemporaryDir target;
        Dialogs_.NextFileNames = {target.filePath("0"), "", target.filePath("2"),
                                  target.filePath("3"), target.filePath("4")};
        List_->actAttachmentSaveAllExecute();
        QCOMPARE(Dialogs_.Boxes.size(), size_t(5));
        for (const test::TScriptedDialogs::TBox& box : Dialogs_.Boxes)
            QCOMPARE(box.Kind, std::string("save"));
        QCOMPARE(Dialogs_.Boxes[3].Text, std::string("invoice.pdf.exe"));
        QCOMPARE(Read(target.filePath("0")), Decoded(Raw_, 0));
        QVERIFY(!QFile::exists(target.filePath("1")));
        QCOMPARE(Read(target.filePath("2")), kPdf);
        QCOMPARE(Read(target.filePath("4")), kElf); // saving is not running
    }
};

QTEST_MAIN(PartsListTest)
#include "PartsListTest.moc"
