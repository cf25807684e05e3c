// The single-instance channel: one copy listens, a second hands it show, action and quit
// requests; stale sockets, other data folders and misbehaving clients.
#include "platform/uSingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qm;

class SingleInstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir Folder_;
    QString Name() const { return Folder_.filePath("test.sock"); }

private slots:
    void RequestsReachTheRunningCopy() {
        TSingleInstance first(Name());
        QVERIFY(first.Listen());
        TSingleInstance second(Name());
        QVERIFY(!second.Listen()); // the first copy answers: the second must not take over

        QSignalSpy shows(&first, &TSingleInstance::ShowRequested);
        QSignalSpy actions(&first, &TSingleInstance::ActionRequested);
        QSignalSpy quits(&first, &TSingleInstance::QuitRequested);
        QVERIFY(TSingleInstance::Send(Name(), {"ACTION CheckAll", "ACTION 3"}));
        QTRY_COMPARE(actions.count(), 2);
        QCOMPARE(actions[0][0].toString(), QString("CheckAll"));
        QCOMPARE(actions[1][0].toString(), QString("3"));
        QVERIFY(TSingleInstance::Send(Name(), {"SHOW"}));
        QTRY_COMPARE(shows.count(), 1);
        QVERIFY(TSingleInstance::Send(Name(), {"QUIT"}));
        QTRY_COMPARE(quits.count(), 1);
        QCOMPARE(actions.count(), 2);
        QCOMPARE(shows.count(), 1);
    }

    // A request that runs long lets events run (a whole check does): the sender's socket is
    // closed and deleted meanwhile, and the requests after it still run.
    void ALongRequestOutlivesItsSocket() {
        TSingleInstance instance(Name());
        QVERIFY(instance.Listen());
        QStringList done;
        connect(&instance, &TSingleInstance::ActionRequested, this, [&](const QString& name) {
            QTest::qWait(300); // runs the socket's end and its deferred deletion
            done << name;
        });
        QVERIFY(TSingleInstance::Send(Name(), {"ACTION First", "ACTION Second"}));
        QTRY_COMPARE(done, (QStringList{"First", "Second"}));
    }

    // A second copy's quit does not wait behind a long request of the first (a check): it
    // arrives while that request runs, so the program can stop the check and end.
    void AnotherCopysRequestsDoNotWait() {
        TSingleInstance instance(Name());
        QVERIFY(instance.Listen());
        QSignalSpy quits(&instance, &TSingleInstance::QuitRequested);
        int quitsDuringCheck = -1;
        connect(&instance, &TSingleInstance::ActionRequested, this, [&](const QString&) {
            QVERIFY(TSingleInstance::Send(Name(), {"QUIT"}));
            QTest::qWait(300);
            quitsDuringCheck = int(quits.count());
        });
        QVERIFY(TSingleInstance::Send(Name(), {"ACTION Check"}));
        QTRY_COMPARE(quitsDuringCheck, 1);
    }

    // Other users cannot connect: the socket is the owner's alone.
    void SocketIsOwnerOnly() {
        TSingleInstance instance(Name());
        QVERIFY(instance.Listen());
        struct stat info {};
        QCOMPARE(::stat(Name().toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 077, 0u);
    }

    void NoRunningCopy() {
        QVERIFY(!TSingleInstance::Send(Folder_.filePath("nobody.sock"), {"SHOW"}, 500));
    }

    // A copy that was killed leaves its socket file behind; the next start takes it over.
    void StaleSocketIsReplaced() {
        const QByteArray path = Folder_.filePath("stale.sock").toLocal8Bit();
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // bound, never listening, file left: what a killed copy leaves
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

        TSingleInstance instance(QString::fromLocal8Bit(path));
        QVERIFY(instance.Listen());
        QSignalSpy shows(&instance, &TSingleInstance::ShowRequested);
        QVERIFY(TSingleInstance::Send(QString::fromLocal8Bit(path), {"SHOW"}));
        QTRY_COMPARE(shows.count(), 1);
    }

    // Folders that name the same place share a socket; other folders do not.
    void OneSocketPerDataFolder() {
        QTemporaryDir other;
        QVERIFY(QFile::link(Folder_.path(), other.filePath("link")));
        const std::string folder = Folder_.path().toStdString();
        QCOMPARE(TSingleInstance::ServerName(folder), TSingleInstance::ServerName(folder + "/"));
        QCOMPARE(TSingleInstance::ServerName(folder),
                 TSingleInstance::ServerName(other.filePath("link").toStdString()));
        QVERIFY(TSingleInstance::ServerName(folder) !=
                TSingleInstance::ServerName(other.path().toStdString()));
    }

    // A client that sends an over-long line or unknown requests gets nothing done.
    void BadClientsAreBounded() {
        TSingleInstance instance(Name());
        QVERIFY(instance.Listen());
        QSignalSpy shows(&instance, &TSingleInstance::ShowRequested);
        QSignalSpy quits(&instance, &TSingleInstance::QuitRequested);

        QLocalSocket flood;
        flood.connectToServer(Name());
        QVERIFY(flood.waitForConnected(1000));
        flood.write(QByteArray(TSingleInstance::kMaxLineLength + 10, 'x'));
        flood.write("\nQUIT\n");
        flood.flush();
        // The server drops the connection without running what follows the long line.
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);

        QVERIFY(TSingleInstance::Send(Name(), {"REBOOT", "ACTION", "SHOW"}));
        QTRY_COMPARE(shows.count(), 1);
        QCOMPARE(quits.count(), 0);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
