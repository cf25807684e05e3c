// The private part files: a 0700 folder per list, exclusive 0600 files in it, their removal
// (also of folders a dead program left), the MIME-database judgement and xdg-open.
#include "platform/uPartFiles.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QString>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

// Folders are named "quillmarsh-parts-<pid>-XXXXXX" so that a later start can tell whether
// the program that made one is still running.
constexpr std::string_view kFolderPrefix = "quillmarsh-parts-";
constexpr size_t kRandomChars = 6; // mkdtemp's XXXXXX
// How many numbered names are tried before a write gives up.
constexpr int kMaxNumberedNames = 1000;
// Programs the desktop opens a part with may leave files (lock files, subfolders) beside it;
// removal descends this deep at most.
constexpr int kMaxRemovalDepth = 8;

std::string BaseFolder(const std::string& base) {
    if (!base.empty()) return base;
    struct stat info {};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString();
}

// Removes everything inside the open folder dirFd, never following a symbolic link (each
// entry is unlinked as it stands, and subfolders are entered with O_NOFOLLOW).
void RemoveContents(int dirFd, int depth) {
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) continue;
        if (depth >= kMaxRemovalDepth) continue;
        const int child =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        RemoveContents(child, depth + 1);
        ::close(child);
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

// Removes the folder name under parentFd with all it holds.
void RemoveFolderAt(int parentFd, const std::string& name) {
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    RemoveContents(fd, 0);
    ::close(fd);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// The PID in a part folder's name, or 0 when the name is not one of ours.
pid_t PartFolderPid(std::string_view name) {
    if (!name.starts_with(kFolderPrefix)) return 0;
    name.remove_prefix(kFolderPrefix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) return 0;
    if (name.size() - dash - 1 != kRandomChars) return 0;
    long pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : name.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return 0;
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// "name (2).pdf" for number 2 of "name.pdf"; the extension stays last so that the desktop
// still opens the file with the right program.
std::string NumberedName(const std::string& name, int number) {
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(number) + ")" + extension;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// Media types the desktop would run, load or install rather than show: their subtypes and
// aliases are refused too.
constexpr std::array<const char*, 40> kRunnableTypes = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-object",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msdos-program",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-msi",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-java-jnlp-file",
    "application/x-java",
    "application/x-deb",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/vnd.android.package-archive",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "application/javascript",
    "application/ecmascript",
    "text/vbscript",
    "text/x-lua",
    "text/tcl",
    "application/x-nintendo-3ds-executable",
};

bool IsRunnable(const QMimeDatabase& database, const QMimeType& type) {
    if (!type.isValid() || type.isDefault()) return false;
    QSet<QString> names;
    auto addWithAliases = [&](const QMimeType& t) {
        names.insert(t.name());
        for (const QString& alias : t.aliases())
            names.insert(alias);
    };
    addWithAliases(type);
    for (const QString& ancestor : type.allAncestors())
        addWithAliases(database.mimeTypeForName(ancestor));
    for (const char* runnable : kRunnableTypes) {
        const QString name = QString::fromLatin1(runnable);
        if (names.contains(name) || type.inherits(name)) return true;
    }
    return false;
}

} // namespace

TPartFiles::TPartFiles(std::string base) : Base_(std::move(base)) {}

TPartFiles::~TPartFiles() {
    RemoveAll();
}

std::string TPartFiles::Write(std::string_view name, std::string_view bytes) {
    if (Folder_.empty()) {
        std::string pattern = BaseFolder(Base_) + "/" + std::string(kFolderPrefix) +
                              std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp makes the folder 0700 under a name nobody else can have taken.
        if (!::mkdtemp(pattern.data())) Fail("cannot create the folder", pattern, errno);
        Folder_ = std::move(pattern);
    }
    const std::string safe = SafePartFileName(name);
    int fd = -1;
    std::string path;
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        path = Folder_ + "/" + (number == 1 ? safe : NumberedName(safe, number));
        // O_EXCL: never an existing file, nor a link planted under the name.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) Fail("cannot create", path, errno);
    Files_.push_back(path);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            Files_.pop_back();
            Fail("cannot write", path, error);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        Files_.pop_back();
        Fail("cannot write", path, error);
    }
    return path;
}

void TPartFiles::RemoveAll() {
    for (const std::string& file : Files_)
        ::unlink(file.c_str());
    Files_.clear();
    if (Folder_.empty()) return;
    // Whatever the opening programs left beside the files goes with the folder.
    const size_t slash = Folder_.rfind('/');
    const std::string parent = slash == 0 ? "/" : Folder_.substr(0, slash);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
        RemoveFolderAt(parentFd, Folder_.substr(slash + 1));
        ::close(parentFd);
    }
    Folder_.clear();
}

void RemoveStalePartFolders(const std::string& base) {
    const std::string folder = BaseFolder(base);
    const int baseFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return;
    const int listFd = ::dup(baseFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        ::close(baseFd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t pid = PartFolderPid(name);
        if (pid == 0 || pid == ::getpid()) continue;
        struct stat info {};
        if (::fstatat(baseFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
        // EPERM: a running program of another user holds the PID; only ESRCH means gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        RemoveFolderAt(baseFd, name);
    ::close(baseFd);
}

TPartVerdict JudgePartToOpen(std::string_view name, std::string_view firstBytes) {
    TPartVerdict verdict = MayOpenPart(name, firstBytes);
    if (!verdict.MayOpen) return verdict;
    const QMimeDatabase database;
    const QMimeType byContent = database.mimeTypeForData(
        QByteArray(firstBytes.data(), static_cast<qsizetype>(firstBytes.size())));
    // By the name the file is written under, as the desktop will see it; every type the name
    // may stand for counts ("*.pm" is a Perl module as well as a picture).
    const std::string safe = SafePartFileName(name);
    QList<QMimeType> types = database.mimeTypesForFileName(
        QString::fromUtf8(safe.data(), static_cast<qsizetype>(safe.size())));
    types.prepend(byContent);
    for (const QMimeType& type : types) {
        if (IsRunnable(database, type)) {
            // The refusal text is MayOpenPart's; a program's name decides nothing here.
            TPartVerdict refused = MayOpenPart("x.exe", {});
            refused.Content = type.name().toStdString();
            return refused;
        }
    }
    return verdict;
}

bool OpenWithDesktop(const std::string& path, std::string& error) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        error = "xdg-open is not installed, so the desktop cannot open the file.";
        return false;
    }
    // An argument vector and no shell: the path is one argument whatever it holds. It is
    // absolute, so it cannot be taken for an option.
    if (!QProcess::startDetached(program, {QString::fromStdString(path)})) {
        error = "xdg-open could not be started.";
        return false;
    }
    return true;
}

} // namespace qm
