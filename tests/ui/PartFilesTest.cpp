// The private part files: where they go and with what modes, hostile names, taken names and
// planted links, their removal (also of folders a dead program left), and which parts the
// desktop's MIME database lets through to be opened.
#include "platform/uPartFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace {

// Reads the mode with lstat, so a link reports its own bits rather than its target's; the 07777
// mask keeps the permission, setuid, setgid and sticky bits, so a folder made 0700 compares as
// 0700, and -1 means nothing is at the path.
int Mode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

QByteArray Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // The "<missing>" marker makes a comparison against expected content fail visibly instead of
    // matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool Exists(const QString& path) {
    // QFileInfo::exists follows links, so a dangling link reports false; the isSymLink check still
    // counts it as present.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The PID of a process that has ended and been reaped.
pid_t DeadPid() {
    // The child exits at once and waitpid reaps it, so the returned PID belongs to no running
    // process when this returns.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray PngBytes() {
    // A real 4 x 4 PNG encoded in memory, so content detection sees an actual picture and not just
    // a .png name.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name reads with QFETCH.
class PartFilesTest : public QObject {
    Q_OBJECT
private slots:
    // The folder is the user's alone and carries the PID; each file is too, and a hostile
    // name never leads out of the folder.
    void FilesStayPrivate_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("report.pdf");
        QTest::newRow("parent folders") << QByteArray("../../../outside.txt");
        QTest::newRow("absolute") << QByteArray("/etc/passwd");
        QTest::newRow("control characters") << QByteArray("a\x01\nb\x1b[2J\r.txt");
        // 10,000 'n' characters plus ".pdf" give a 10,004-byte name, far longer than a single file
        // name may be.
        QTest::newRow("10,000 characters") << QByteArray(10000, 'n') + ".pdf";
        QTest::newRow("only dots") << QByteArray("..");
    }
    void FilesStayPrivate() {
        QFETCH(QByteArray, name);
        QTemporaryDir base;
        TPartFiles files(base.path().toStdString());
        // The folder is created lazily, so its path stays empty until the first Write.
        QVERIFY(files.Folder().empty()); // nothing before the first file
        const std::string path = files.Write(name.toStdString(), "content");
        const QString folder = QString::fromStdString(files.Folder());
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
        // For a PID of 4242 the folder name must start with "quillmarsh-parts-4242-".
        QVERIFY(QFileInfo(folder).fileName().startsWith(
            QStringLiteral("quillmarsh-parts-%1-").arg(::getpid())));
        // Whatever the row's name, the file lands directly in the folder, so
        // "../../../outside.txt" and "/etc/passwd" are both kept inside it.
        QCOMPARE(QFileInfo(QString::fromStdString(path)).absolutePath(), folder);
        QCOMPARE(Mode(files.Folder()), 0700);
        QCOMPARE(Mode(path), 0600);
        QCOMPARE(Read(path), QByteArray("content"));
        QCOMPARE(files.Files(), std::vector<std::string>{path});
        // Hidden is included so that a stray dot-file would also be counted; exactly one entry
        // must be there.
        QCOMPARE(
            QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
            1);
        // The base holds only the parts folder, so nothing escaped into it.
        QCOMPARE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    }

    // A taken name gets a number before its extension; neither an earlier file nor the target
    // of a link planted under a name is ever written.
    void TakenNamesAndPlantedLinks() {
        QTemporaryDir base, outside;
        TPartFiles files(base.path().toStdString());
        const std::string first = files.Write("a.pdf", "one");
        // The second write of the same name must not overwrite the first; it is renamed as checked
        // below.
        const std::string second = files.Write("a.pdf", "two");
        QCOMPARE(QFileInfo(QString::fromStdString(second)).fileName(), QString("a (2).pdf"));
        QCOMPARE(Read(first), QByteArray("one"));
        QCOMPARE(Read(second), QByteArray("two"));

        const QString folder = QString::fromStdString(files.Folder());
        const QString target = outside.filePath("target");
        WriteText(target, "keep");
        // Links are planted under the exact names Write will ask for next: one to an existing
        // outside file, one dangling.
        QVERIFY(QFile::link(target, folder + "/b.pdf"));
        QVERIFY(QFile::link(outside.filePath("absent"), folder + "/c.pdf")); // dangling
        const std::string b = files.Write("b.pdf", "evil");
        const std::string c = files.Write("c.pdf", "evil");
        QCOMPARE(QFileInfo(QString::fromStdString(b)).fileName(), QString("b (2).pdf"));
        QCOMPARE(QFileInfo(QString::fromStdString(c)).fileName(), QString("c (2).pdf"));
        // Neither link was followed: the outside file keeps its text and the dangling target was
        // never created.
        QCOMPARE(Read(target.toStdString()), QByteArray("keep"));
        QVERIFY(!Exists(outside.filePath("absent")));
    }

    // Everything in the folder goes with it, also what an opening program left there, but
    // nothing a link in it points to.
    void RemovedWithTheFiles() {
        QTemporaryDir base, outside;
        WriteText(outside.filePath("keep.txt"), "keep");
        QString folder;
        {
            TPartFiles files(base.path().toStdString());
            files.Write("a.odt", "x");
            files.Write("b.png", "y");
            folder = QString::fromStdString(files.Folder());
            // Stands in for a lock file that an opening office program leaves beside a document.
            WriteText(folder + "/.~lock.a.odt#", "lock");
            QVERIFY(QDir(folder).mkpath("cache/deeper"));
            WriteText(folder + "/cache/deeper/f", "f");
            // Removal must delete this link itself and not recurse through it into the outside
            // folder.
            QVERIFY(QFile::link(outside.path(), folder + "/link"));
        }
        QVERIFY(!Exists(folder));
        QCOMPARE(Read(outside.filePath("keep.txt").toStdString()), QByteArray("keep"));

        TPartFiles again(base.path().toStdString());
        again.Write("c.txt", "z");
        // RemoveAll empties both the list and the base without waiting for the destructor.
        again.RemoveAll();
        QVERIFY(again.Files().empty());
        QCOMPARE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    // At start: the folders of programs no longer running go; a running program's folder, the
    // program's own, names that only look alike, files and links stay.
    void StaleFoldersRemovedAtStart() {
        QTemporaryDir base, outside;
        WriteText(outside.filePath("keep.txt"), "keep");
        const QString dead = QStringLiteral("quillmarsh-parts-%1-AbC123").arg(DeadPid());
        // The parent of the test process is still running, so its folder counts as live.
        const QString live = QStringLiteral("quillmarsh-parts-%1-AbC123").arg(::getppid());
        const QString own = QStringLiteral("quillmarsh-parts-%1-AbC123").arg(::getpid());
        // This name has the right shape and a dead PID, but it is a link, so it must stay.
        const QString deadLink = QStringLiteral("quillmarsh-parts-%1-zzzzzz").arg(DeadPid());
        // The last three pattern names differ in shape: no PID, a non-digit in the PID, and a
        // seven-character tail.
        const QStringList kept = {live,
                                  own,
                                  deadLink,
                                  "quillmarsh-parts-notes",
                                  "quillmarsh-parts-1x-AbC123",
                                  "quillmarsh-parts-7-AbC1234",
                                  "other"};
        QDir dir(base.path());
        for (const QString& name :
             {dead, live, own, QString("quillmarsh-parts-notes"),
              QString("quillmarsh-parts-1x-AbC123"), QString("quillmarsh-parts-7-AbC1234")}) {
            // Each folder is given nested content, so removing the dead one has to be recursive.
            QVERIFY(dir.mkpath(name + "/sub"));
            WriteText(dir.filePath(name + "/sub/f"), "f");
        }
        WriteText(dir.filePath("other"), "other");
        QVERIFY(QFile::link(outside.path(), dir.filePath(deadLink)));

        RemoveStalePartFolders(base.path().toStdString());
        QVERIFY(!Exists(dir.filePath(dead)));
        for (const QString& name : kept)
            QVERIFY2(Exists(dir.filePath(name)), qPrintable(name));
        QCOMPARE(Read(outside.filePath("keep.txt").toStdString()), QByteArray("keep"));
    }

    // Programs, scripts, desktop entries and packages are refused whatever their name claims;
    // documents and pictures pass.
    void OnlyDocumentsOpen_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens");
        // The .pdf name claims a document, but the verdict must follow the content; the length 16
        // is passed because the literal contains NUL bytes, which would otherwise cut it short.
        QTest::newRow("pdf that is a program") << QByteArray("invoice.pdf")
                                               << QByteArray("\x7F"
                                                             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                                             16)
                                               << false;
        QTest::newRow("pdf that is a script")
            << QByteArray("invoice.pdf") << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
        QTest::newRow("desktop entry")
            << QByteArray("report.desktop") << QByteArray("[Desktop Entry]\nExec=sh\n") << false;
        QTest::newRow("shell script") << QByteArray("run.sh") << QByteArray("echo hi\n") << false;
        QTest::newRow("AppImage") << QByteArray("x.AppImage") << QByteArray("data") << false;
        QTest::newRow("Java archive") << QByteArray("a.jar") << QByteArray("PK\x03\x04") << false;
        // Found by the MIME database alone.
        QTest::newRow("JavaScript module") << QByteArray("app.mjs") << QByteArray("x") << false;
        QTest::newRow("Perl module") << QByteArray("lib.pm") << QByteArray("1;\n") << false;
        QTest::newRow("Python bytecode") << QByteArray("m.pyc") << QByteArray("x") << false;
        QTest::newRow("PDF") << QByteArray("invoice.pdf")
                             << QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n")
                             << true;
        QTest::newRow("PNG") << QByteArray("photo.png") << PngBytes() << true;
        QTest::newRow("text") << QByteArray("notes.txt") << QByteArray("Dear all,\n") << true;
        // The explicit length 10 keeps the embedded NUL bytes before "a.jpg" is appended.
        QTest::newRow("ZIP") << QByteArray("photos.zip")
                             << QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10) + "a.jpg" << true;
    }
    void OnlyDocumentsOpen() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        const TPartVerdict verdict =
            JudgePartToOpen(name.toStdString(), std::string_view(content.data(), content.size()));
        // On failure the detected content type is printed, to show what the database made of the
        // part.
        QVERIFY2(verdict.MayOpen == opens, verdict.Content.c_str());
        // Every refused part carries the same fixed reason text.
        if (!opens)
            QCOMPARE(verdict.Reason, std::string("Because of the Security Risk, Quillmarsh doesn't "
                                                 "allow the opening of Executable files."));
    }

    void WithoutXdgOpen() {
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        // PATH points at an empty folder, so no xdg-open program can be found.
        qputenv("PATH", empty.path().toLocal8Bit());
        std::string error;
        const bool opened = OpenWithDesktop("/tmp/x.pdf", error);
        // PATH is restored before any QVERIFY, because a failed QVERIFY returns from the slot and
        // would leave it changed.
        qputenv("PATH", path);
        QVERIFY(!opened);
        // The error names the program that is missing.
        QVERIFY(error.find("xdg-open") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(PartFilesTest)
#include "PartFilesTest.moc"
