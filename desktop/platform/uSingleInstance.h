// One running copy per user and data folder: the first copy listens on a local socket, a
// later one hands it its command line as requests (show, perform an action, quit) and ends.
#pragma once

#include "platform/uCommandLine.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // Bounds on what one connection may send: a longer line or more lines drop it.
    static constexpr int kMaxLineLength = 512;
    static constexpr int kMaxLines = 64;

    explicit TSingleInstance(QString serverName, QObject* parent = nullptr);

    // The socket of a data folder: in the user's private runtime folder when there is one,
    // else in a private folder of the user's in the temporary folder, else in one in the
    // user's cache folder. A private folder is a folder (not a symbolic link) that the user
    // owns and nobody else may enter. Empty when there is none, with the reason in problem.
    // Folders that name the same place on disk give the same socket.
    static QString ServerName(const std::string& dataFolder, QString* problem = nullptr);

    // The requests a second copy sends for its arguments: one per ACTION switch in order,
    // else quit when QUIT is given, else show.
    static std::vector<std::string> RequestsFor(const TProgramArguments& arguments);

    // Hands the requests to the copy listening on serverName; false, with nothing sent, when
    // no copy answers within timeoutMs.
    static bool Send(const QString& serverName, const std::vector<std::string>& requests,
                     int timeoutMs = 3000);

    // Becomes the running copy. False when another copy answers on the name (or the name is
    // empty); a socket left behind by a copy that ended without closing it is replaced.
    bool Listen();
    QString ServerName() const { return Name_; }
    // Why the last Listen could not listen.
    QString ListenError() const { return Server_.errorString(); }

signals:
    void ShowRequested();
    void ActionRequested(const QString& name);
    void QuitRequested();

private:
    bool ListenOwnerOnly();
    void Accept();
    // One connection's requests read and not yet run.
    struct TRequestQueue {
        std::deque<QByteArray> Pending;
        bool Handling = false;
    };
    void Read(class QLocalSocket* socket, const std::shared_ptr<TRequestQueue>& queue);
    void HandlePending(TRequestQueue& queue);
    void Handle(const QByteArray& line);

    QString Name_;
    QLocalServer Server_;
};

} // namespace qm
