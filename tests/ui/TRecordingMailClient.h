// A desktop, in a test's own XDG folders, whose mailto handler is a script that records the
// arguments of each start: what the program hands to the user's mail client.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

namespace qm::test {

inline bool WriteTestFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

class TRecordingMailClient {
public:
    // Writes the recording script at script and makes root's XDG folders the only ones the
    // desktop reads, whatever desktop runs the test.
    bool Install(const QString& root, const QString& script) {
        Root_ = root;
        Records_ = root + "/records";
        QDir().mkpath(Records_);
        if (!WriteTestFile(script, "#!/bin/sh\nf=\"" + Records_.toUtf8() +
                                       "/$(date +%s%N).$$\"\n"
                                       "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f\"\n"
                                       "mv \"$f\" \"$f.rec\"\n"))
            return false;
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root + "/none").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (root + "/none").toUtf8());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            qunsetenv(name);
        // xdg-open (behind xdg-email) hands links to a handler only on a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":0");
        return true;
    }

    // Points the desktop's mailto handler at a desktop entry with this Exec line.
    bool SetHandler(const QByteArray& exec) {
        return WriteTestFile(
                   Root_ + "/config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/mailto=qm-recorder.desktop\n") &&
               WriteTestFile(Root_ + "/data/applications/qm-recorder.desktop",
                             "[Desktop Entry]\nType=Application\nName=Recorder\n"
                             "Icon=mail-client\nExec=" +
                                 exec + "\n");
    }

    // The arguments of the recorder's next start; "(no start)" after the deadline.
    QStringList NextRecord() const {
        QDir records(Records_);
        QFile file;
        const bool started = QTest::qWaitFor(
            [&] {
                const QStringList files = records.entryList({"*.rec"}, QDir::Files, QDir::Name);
                if (files.isEmpty()) return false;
                file.setFileName(records.filePath(files.front()));
                return file.open(QIODevice::ReadOnly);
            },
            10000);
        if (!started) return {"(no start)"};
        QStringList record;
        const QList<QByteArray> parts = file.readAll().split('\0');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            record << QString::fromUtf8(parts[i]);
        file.remove();
        return record;
    }

    // Nothing more was started in a short while.
    bool NothingStarted() const {
        QTest::qWait(300);
        return QDir(Records_).entryList({"*.rec"}, QDir::Files).isEmpty();
    }

private:
    QString Root_;
    QString Records_; // one file per start, its arguments NUL-separated
};

} // namespace qm::test
