// The single-instance channel over QLocalServer: one request per line, "SHOW", "QUIT" or
// "ACTION <name>".
#include "platform/uSingleInstance.h"

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace qm {
namespace {

const char* const kBufferProperty = "qmBuffer";
const char* const kLinesProperty = "qmLines";

// Whether folder is, or has just been made, a folder that only this user can reach: not a
// symbolic link, owned by the user, no access for group or others. why says what it is not.
bool PrivateFolder(const QString& folder, QString& why) {
    const QByteArray path = folder.toLocal8Bit();
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // A missing parent (a cache folder not made yet) is made first, also private.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(folder).path()) ||
            (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
            why = QString("cannot be made: ") + std::strerror(errno);
            return false;
        }
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        why = QString("cannot be read: ") + std::strerror(errno);
    else if (S_ISLNK(info.st_mode))
        why = "is a symbolic link";
    else if (!S_ISDIR(info.st_mode))
        why = "is not a folder";
    else if (info.st_uid != ::getuid())
        why = "belongs to another user";
    else if ((info.st_mode & 0777) != 0700)
        why = "is open to other users";
    else
        return true;
    return false;
}

} // namespace

TSingleInstance::TSingleInstance(QString serverName, QObject* parent)
    : QObject(parent), Name_(std::move(serverName)) {
    connect(&Server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
}

QString TSingleInstance::ServerName(const std::string& dataFolder, QString* problem) {
    QFileInfo info(QString::fromStdString(dataFolder));
    QString place = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    QByteArray hash = QCryptographicHash::hash(place.toUtf8(), QCryptographicHash::Sha256);
    const QString socket = "quillmarsh-" + QString::fromLatin1(hash.toHex().left(16)) + ".sock";
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(socket);
    // No runtime folder. In the shared temporary folder anyone may take the name first, so
    // a folder there is used only when it is private and ours; else the user's cache folder.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) cache = QDir::home().filePath(".cache");
    const QString folders[] = {
        QDir(QDir::tempPath()).filePath("quillmarsh-" + QString::number(::getuid())),
        QDir(cache).filePath("quillmarsh"),
    };
    QStringList reasons;
    for (const QString& folder : folders) {
        QString why;
        if (!PrivateFolder(folder, why)) {
            reasons << folder + " " + why;
            continue;
        }
        const QString path = QDir(folder).filePath(socket);
        if (static_cast<size_t>(path.toLocal8Bit().size()) < sizeof(sockaddr_un::sun_path))
            return path;
        reasons << path + " is too long for a socket";
    }
    if (problem) *problem = "no private folder for the socket: " + reasons.join("; ");
    return {};
}

std::vector<std::string> TSingleInstance::RequestsFor(const TProgramArguments& arguments) {
    std::vector<std::string> requests;
    for (const std::string& action : arguments.Actions)
        requests.push_back("ACTION " + action);
    if (requests.empty()) requests.push_back(arguments.Quit ? "QUIT" : "SHOW");
    return requests;
}

bool TSingleInstance::Send(const QString& serverName, const std::vector<std::string>& requests,
                           int timeoutMs) {
    if (serverName.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray data;
    for (const std::string& request : requests) {
        QByteArray line = QByteArray::fromStdString(request);
        // A line break inside a value would make a second request.
        line.replace('\n', ' ').replace('\r', ' ');
        data += line.left(kMaxLineLength) + '\n';
    }
    socket.write(data);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool TSingleInstance::ListenOwnerOnly() {
    // Only this user may connect: another user's process must not quit or drive the program.
    // The socket is created with that mode (Qt's own access option renames a socket into
    // place, which would silently replace a running copy's).
    const mode_t previous = ::umask(077);
    const bool listening = Server_.listen(Name_);
    ::umask(previous);
    return listening;
}

bool TSingleInstance::Listen() {
    if (Name_.isEmpty()) return false;
    if (ListenOwnerOnly()) return true;
    if (Server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    QLocalSocket probe;
    probe.connectToServer(Name_);
    if (probe.waitForConnected(1000)) return false;
    // Nobody answers: the socket file is what an ended copy left behind.
    QLocalServer::removeServer(Name_);
    return ListenOwnerOnly();
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = Server_.nextPendingConnection()) {
        // Each copy's requests have a queue of their own, which outlives its socket.
        auto queue = std::make_shared<TRequestQueue>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, queue] { Read(socket, queue); });
        // Whatever arrived before the end was read at its readyRead.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) Read(socket, queue);
    }
}

void TSingleInstance::Read(QLocalSocket* socket, const std::shared_ptr<TRequestQueue>& queue) {
    int lines = socket->property(kLinesProperty).toInt();
    if (lines < 0) return; // dropped already
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    std::vector<QByteArray> requests;
    for (qsizetype end; (end = buffer.indexOf('\n')) >= 0;) {
        QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (++lines > kMaxLines || line.size() > kMaxLineLength) {
            socket->setProperty(kLinesProperty, -1);
            socket->abort();
            return; // nothing of a misbehaving client runs
        }
        requests.push_back(line.trimmed());
    }
    if (buffer.size() > kMaxLineLength) {
        socket->setProperty(kLinesProperty, -1);
        socket->abort();
        return;
    }
    socket->setProperty(kBufferProperty, buffer);
    socket->setProperty(kLinesProperty, lines);
    // The requests run from the event loop once this signal of the socket is over: one may
    // run a whole check, which lets events run, and the socket must not be closed and
    // deleted while it is still emitting.
    // One copy's requests run one after another, in the order it sent them. Another copy's
    // requests do not wait for them: a quit or a check asked for while a check runs reaches
    // the program at once, which stops the check or says it is still busy.
    if (requests.empty()) return;
    queue->Pending.insert(queue->Pending.end(), requests.begin(), requests.end());
    QMetaObject::invokeMethod(
        this, [this, queue] { HandlePending(*queue); }, Qt::QueuedConnection);
}

void TSingleInstance::HandlePending(TRequestQueue& queue) {
    if (queue.Handling) return; // the request running takes the new ones after it
    queue.Handling = true;
    while (!queue.Pending.empty()) {
        const QByteArray request = queue.Pending.front();
        queue.Pending.pop_front();
        Handle(request);
    }
    queue.Handling = false;
}

void TSingleInstance::Handle(const QByteArray& line) {
    if (line == "SHOW") {
        emit ShowRequested();
    } else if (line == "QUIT") {
        emit QuitRequested();
    } else if (line.startsWith("ACTION ")) {
        QString name = QString::fromUtf8(line.mid(7)).trimmed();
        if (!name.isEmpty()) emit ActionRequested(name);
    }
}

} // namespace qm
