// The single-instance channel over QLocalServer: one request per line, "SHOW", "QUIT" or
// "ACTION <name>".
#include "platform/uSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace qm {
namespace {

const char* const kBufferProperty = "qmBuffer";
const char* const kLinesProperty = "qmLines";

} // namespace

TSingleInstance::TSingleInstance(QString serverName, QObject* parent)
    : QObject(parent), Name_(std::move(serverName)) {
    // Only this user may connect: another user's process must not quit or drive the program.
    Server_.setSocketOptions(QLocalServer::UserAccessOption);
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
    return QDir(QDir::tempPath()).filePath(name + "-" + QString::number(getuid()) + ".sock");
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

bool TSingleInstance::Listen() {
    if (Server_.listen(Name_)) return true;
    if (Server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    QLocalSocket probe;
    probe.connectToServer(Name_);
    if (probe.waitForConnected(1000)) return false;
    // Nobody answers: the socket file is what an ended copy left behind.
    QLocalServer::removeServer(Name_);
    return Server_.listen(Name_);
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = Server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Read(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) Read(socket);
    }
}

void TSingleInstance::Read(QLocalSocket* socket) {
    for (;;) {
        int lines = socket->property(kLinesProperty).toInt();
        if (lines < 0) return; // dropped already
        QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
        qsizetype end = buffer.indexOf('\n');
        QByteArray line = end >= 0 ? buffer.left(end) : QByteArray();
        if (end >= 0) {
            buffer.remove(0, end + 1);
            ++lines;
        }
        if (lines > kMaxLines || line.size() > kMaxLineLength ||
            (end < 0 && buffer.size() > kMaxLineLength)) {
            socket->setProperty(kLinesProperty, -1);
            socket->abort();
            return;
        }
        // The request leaves the buffer before it runs: a handler that lets events run may
        // come back here for this socket's next data.
        socket->setProperty(kBufferProperty, buffer);
        socket->setProperty(kLinesProperty, lines);
        if (end < 0) return;
        Handle(line.trimmed());
    }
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
