// The single-instance channel: one copy listens, a second hands it show, action and quit
// requests; stale sockets, other data folders and misbehaving clients.
#include "platform/uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qm;

// Environment variables set (or unset, for nullopt) for a scope and put back after it.
class TScopedEnvironment {
public:
    TScopedEnvironment(
        std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> values) {
        for (const auto& [name, value] : values) {
            Old_.push_back({name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt});
            Set(name, value);
        }
    }
    ~TScopedEnvironment() {
        for (const auto& [name, value] : Old_)
            Set(name, value);
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    static void Set(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> Old_;
};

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
            QVERIFY(QTest::qWaitFor([&] { return quits.count() > 0; }, 5000));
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

    // Without a runtime folder the socket lies in a private folder of the user's: the one in
    // the shared temporary folder unless someone else made it first (or made it open, or a
    // link), then one in the user's cache folder; with neither, no socket and the reason.
    void WithoutRuntimeFolderOnlyAPrivateFolderIsUsed() {
        QTemporaryDir root;
        const QString tmp = root.filePath("tmp"), cache = root.filePath("cache");
        QVERIFY(QDir().mkpath(tmp));
        const QString shared = QDir(tmp).filePath("quillmarsh-" + QString::number(::getuid()));
        const QString own = QDir(cache).filePath("quillmarsh");
        const QByteArray sharedPath = shared.toLocal8Bit();
        TScopedEnvironment environment{{"XDG_RUNTIME_DIR", std::nullopt},
                                       {"TMPDIR", tmp.toLocal8Bit()},
                                       {"XDG_CACHE_HOME", cache.toLocal8Bit()}};
        auto openFolder = [&] {
            ::mkdir(sharedPath.constData(), 0700);
            ::chmod(sharedPath.constData(), 0777);
        };
        struct TCase {
            const char* name;
            std::function<void()> prepare;
            QString folder; // empty: no socket
        };
        std::vector<TCase> cases = {
            {"free", [] {}, shared},
            {"ours already", [&] { ::mkdir(sharedPath.constData(), 0700); }, shared},
            {"open to others", openFolder, own},
            {"a link to a private folder",
             [&] {
                 QDir().mkpath(root.filePath("elsewhere"));
                 ::chmod(root.filePath("elsewhere").toLocal8Bit().constData(), 0700);
                 QVERIFY(QFile::link(root.filePath("elsewhere"), shared));
             },
             own},
            {"a file",
             [&] {
                 QFile file(shared);
                 QVERIFY(file.open(QIODevice::WriteOnly));
             },
             own},
            {"no cache folder either",
             [&] {
                 openFolder();
                 QFile file(cache); // a file: nothing can be made in it
                 QVERIFY(file.open(QIODevice::WriteOnly));
             },
             QString()},
        };
        if (::getuid() == 0) // only root can give a folder away
            cases.push_back({"another user's",
                             [&] {
                                 ::mkdir(sharedPath.constData(), 0700);
                                 QCOMPARE(::chown(sharedPath.constData(), 65534, 65534), 0);
                             },
                             own});
        for (const TCase& c : cases) {
            QFile::remove(shared);
            QDir(shared).removeRecursively();
            QFile::remove(cache);
            QDir(cache).removeRecursively();
            c.prepare();
            QString problem;
            const QString name =
                TSingleInstance::ServerName(Folder_.path().toStdString(), &problem);
            QVERIFY2(c.folder.isEmpty() ? name.isEmpty() : name.startsWith(c.folder + "/"),
                     qPrintable(QString(c.name) + ": " + name));
            if (name.isEmpty()) {
                QVERIFY2(problem.contains(shared) && problem.contains(own), qPrintable(problem));
                continue;
            }
            struct stat info {};
            QCOMPARE(::lstat(c.folder.toLocal8Bit().constData(), &info), 0);
            QVERIFY2(S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700, c.name);
            TSingleInstance instance(name);
            QVERIFY2(instance.Listen(), c.name);
        }
        QFile::remove(shared);
        QDir(shared).removeRecursively();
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
