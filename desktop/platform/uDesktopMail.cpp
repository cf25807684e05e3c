// The desktop's default mail client, found the way xdg-open finds it, and started without a
// shell.
#include "platform/uDesktopMail.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qm {
namespace {

// A helper that answers slower than this counts as giving no answer.
constexpr int kQueryTimeoutMs = 5000;
// Desktop entries are a few kilobytes; a larger file is not read whole.
constexpr qint64 kMaxDesktopFileSize = 1 << 20;

// The application folders in XDG order: the user's data folder, then the system's.
QStringList ApplicationFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + "/.local/share";
    folders << home + "/applications";
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = "/usr/local/share:/usr/share";
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts))
        folders << dir + "/applications";
    return folders;
}

QString QueryMailtoHandler() {
    QProcess query;
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/mailto"});
    if (!query.waitForStarted(kQueryTimeoutMs)) return {};
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    // One id on the first line; a few ids separated by ";" in some versions.
    const QString id = QString::fromUtf8(query.read(4096)).section('\n', 0, 0).section(';', 0, 0);
    return id.trimmed();
}

} // namespace

QString FindDesktopFile(const QString& id) {
    if (id.isEmpty() || id.contains('/') || !id.endsWith(".desktop")) return {};
    // "vendor-app.desktop" may also live as "vendor/app.desktop".
    QStringList names = {id};
    for (qsizetype dash = id.indexOf('-'); dash > 0; dash = id.indexOf('-', dash + 1)) {
        QString nested = id;
        nested[dash] = '/';
        names << nested;
    }
    for (const QString& folder : ApplicationFolders())
        for (const QString& name : names) {
            const QString path = folder + '/' + name;
            if (QFileInfo(path).isFile()) return path;
        }
    return {};
}

namespace {

// xdg-mime takes most of a second: the icons shown on tab changes and at start-up ask a
// cached answer (kept a minute for the same XDG folders); starting the client asks anew.
QString CachedMailtoHandler() {
    struct TCache {
        QString Key;
        QString Id;
        QElapsedTimer Age;
    };
    static TCache cache;
    const QString key = qEnvironmentVariable("XDG_CONFIG_HOME") + '\n' +
                        qEnvironmentVariable("XDG_DATA_HOME") + '\n' +
                        qEnvironmentVariable("XDG_DATA_DIRS") + '\n' + QDir::homePath();
    if (cache.Key != key || !cache.Age.isValid() || cache.Age.elapsed() > 60'000) {
        cache.Id = QueryMailtoHandler();
        cache.Key = key;
        cache.Age.start();
    }
    return cache.Id;
}

std::optional<TDesktopApplication> ReadHandler(const QString& id) {
    const QString path = FindDesktopFile(id);
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.read(kMaxDesktopFileSize);
    TDesktopApplication application{path, ParseDesktopEntry(text.toStdString())};
    if (application.Entry.Hidden || application.Entry.Exec.empty()) return std::nullopt;
    return application;
}

} // namespace

std::optional<TDesktopApplication> DefaultMailtoHandler() {
    return ReadHandler(QueryMailtoHandler());
}

TProgramLaunch ApplicationLaunch(const TDesktopApplication& application,
                                 const std::vector<std::string>& urls) {
    const TExecValues values{urls, application.Entry.Icon, application.Entry.Name,
                             application.File.toStdString()};
    std::vector<std::string> words = ExpandExecLine(application.Entry.Exec, values);
    TProgramLaunch launch;
    launch.Program = words.front();
    launch.Arguments.assign(words.begin() + 1, words.end());
    return launch;
}

std::string DefaultMailClient() {
    const std::optional<TDesktopApplication> handler = DefaultMailtoHandler();
    if (!handler) return {};
    try {
        const TProgramLaunch launch = ApplicationLaunch(*handler, {});
        std::string line = QuoteArgument(launch.Program);
        for (const std::string& argument : launch.Arguments)
            line += ' ' + QuoteArgument(argument);
        return line;
    } catch (const EExecLine&) {
        return {};
    }
}

QIcon MailClientIcon(const std::string& commandLine) {
    if (commandLine.empty()) {
        const std::optional<TDesktopApplication> handler = ReadHandler(CachedMailtoHandler());
        if (!handler || handler->Entry.Icon.empty()) return {};
        const QString icon = QString::fromStdString(handler->Entry.Icon);
        // An Icon key may name a file instead of a theme icon.
        if (QDir::isAbsolutePath(icon)) return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
        return QIcon::fromTheme(icon);
    }
    try {
        const TProgramLaunch launch = SplitClientCommand(commandLine);
        return QIcon::fromTheme(QFileInfo(QString::fromStdString(launch.Program)).baseName());
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace qm
