// The single-instance channel over QLocalServer: one request per line, "SHOW", "QUIT" or
// "ACTION <name>".
#include "platform/uSingleInstance.h"

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qm {
namespace {

const char* const kBufferProperty = "qmBuffer";
const char* const kLinesProperty = "qmLines";

} // namespace

TSingleInstance::TSingleInstance(QString serverName, QObject* parent)
    : QObject(parent), Name_(std::move(serverName)) {
    connect(&Server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
}

QString TSingleInstance::ServerName(const std::string& dataFolder) {
    QFileInfo info(QString::fromStdString(dataFolder));
    QString place = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    QByteArray hash = QCryptographicHash::hash(place.toUtf8(), QCryptographicHash::Sha256);
    QString name = "quillmarsh-" + QString::fromLatin1(hash.toHex().left(16));
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name + ".sock");
    // No runtime folder: a private folder of our own in the temporary folder, so that no
    // other user can take the name first. One that is not ours is not used: the channel then
    // fails and the program runs as an independent copy.
    const QByteArray folder =
        QDir(QDir::tempPath()).filePath("quillmarsh-" + QString::number(getuid())).toLocal8Bit();
    ::mkdir(folder.constData(), 0700);
    struct stat folderInfo {};
    if (::lstat(folder.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
        folderInfo.st_uid != getuid() || (folderInfo.st_mode & 077) != 0)
        return {};
    return QDir(QString::fromLocal8Bit(folder)).filePath(name + ".sock");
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
