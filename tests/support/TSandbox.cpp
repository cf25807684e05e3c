// Reads the mail sandbox's sandbox.env and works on its maildirs the way a delivery agent
// does: write into tmp/, then rename into new/.
#include "TSandbox.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

std::string SandboxFolder() {
    // An unset QM_SANDBOX gives "", which Available treats as no sandbox and the constructor
    // rejects.
    const char* folder = std::getenv("QM_SANDBOX");
    return folder ? folder : "";
}

// Turns a user name into the suffix of its sandbox.env keys: letters in upper case, '-' as '_';
// for example "ann-b" gives "ANN_B".
std::string EnvKey(const std::string& user) {
    std::string key;
    for (char c : user)
        key += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

int ParsePort(const std::map<std::string, std::string>& values, const std::string& key,
              const std::string& file) {
    auto it = values.find(key);
    if (it == values.end()) throw std::runtime_error(file + " has no " + key);
    // stoi reads leading digits, so "110x" gives 110; text with no number, or one beyond int,
    // throws and falls through to the error below, as do 0 and anything above 65535.
    try {
        int port = std::stoi(it->second);
        if (port > 0 && port < 65536) return port;
    } catch (const std::exception&) {
    }
    throw std::runtime_error(file + ": " + key + " is not a port: " + it->second);
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// write may store fewer bytes than asked or be interrupted by a signal, so it repeats from where
// it stopped until all data is written.
void WriteAll(int fd, const std::string& data, const std::string& path) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

bool TSandbox::Available() {
    std::string folder = SandboxFolder();
    // Only the env file counts: a folder without it means no sandbox was started there.
    return !folder.empty() && fs::exists(fs::path(folder) / "sandbox.env");
}

TSandbox::TSandbox() : TSandbox(SandboxFolder()) {}

TSandbox::TSandbox(const std::string& folder) {
    if (folder.empty())
        throw std::runtime_error("QM_SANDBOX is not set: start one with "
                                 "'tools/mail-sandbox start DIR' and set QM_SANDBOX=DIR");
    std::string file = (fs::path(folder) / "sandbox.env").string();
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error(file + " not found: no mail sandbox was started in " + folder);
    std::string line;
    // Lines without '=' and comment lines are skipped; the npos test comes first, so an empty line
    // is never indexed. A key given twice keeps its last value.
    while (std::getline(in, line)) {
        size_t equals = line.find('=');
        if (equals != std::string::npos && line[0] != '#')
            Values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    Host_ = Value("HOST");
    CertFile_ = Value("CERT");
    if (Host_.empty() || CertFile_.empty())
        throw std::runtime_error(file + " lacks HOST or CERT: the sandbox did not start fully");
    Pop3Port_ = ParsePort(Values_, "POP3_PORT", file);
    Pop3sPort_ = ParsePort(Values_, "POP3S_PORT", file);
    SmtpPort_ = ParsePort(Values_, "SMTP_PORT", file);
    // USERS is a comma-separated list; empty items, as from ",," or a trailing comma, are left
    // out.
    std::istringstream users(Value("USERS"));
    for (std::string user; std::getline(users, user, ',');)
        if (!user.empty()) Users_.push_back(user);
    if (!Value("MAIL_UID").empty()) MailUid_ = static_cast<unsigned>(std::stoul(Value("MAIL_UID")));
    if (!Value("MAIL_GID").empty()) MailGid_ = static_cast<unsigned>(std::stoul(Value("MAIL_GID")));
}

std::string TSandbox::Value(const std::string& key) const {
    auto it = Values_.find(key);
    return it == Values_.end() ? std::string() : it->second;
}

std::string TSandbox::Password(const std::string& user) const {
    auto it = Values_.find("PASSWORD_" + EnvKey(user));
    if (it == Values_.end()) throw std::out_of_range("the mail sandbox has no user " + user);
    return it->second;
}

std::string TSandbox::Maildir(const std::string& user) const {
    auto it = Values_.find("MAILDIR_" + EnvKey(user));
    if (it == Values_.end()) throw std::out_of_range("the mail sandbox has no user " + user);
    return it->second;
}

std::string TSandbox::Deliver(const std::string& user, const std::string& rawMessage) {
    fs::path maildir = Maildir(user);
    std::string data;
    data.reserve(rawMessage.size());
    // Each CR directly before an LF is dropped, turning CR LF line ends into LF ones; a lone CR
    // stays.
    for (size_t i = 0; i < rawMessage.size(); ++i)
        if (!(rawMessage[i] == '\r' && i + 1 < rawMessage.size() && rawMessage[i + 1] == '\n'))
            data += rawMessage[i];

    // seconds.Mmicroseconds: the server numbers new files in this order, and so does
    // Messages (the fraction has six digits, so names sort as text); pid and sequence keep
    // names unique.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::string name, temp;
    int fd = -1;
    while (fd < 0) {
        // For example micros 5000042 gives seconds "5" and fraction "42" padded to "000042", so
        // the name is "5.M000042P<pid>Q<n>.sandbox".
        std::string fraction = std::to_string(micros % 1000000);
        fraction.insert(0, 6 - fraction.size(), '0');
        name = std::to_string(micros / 1000000) + ".M" + fraction + "P" + std::to_string(getpid()) +
               "Q" + std::to_string(++Sequence_) + ".sandbox";
        temp = (maildir / "tmp" / name).string();
        // O_EXCL fails with EEXIST when the name is taken; the loop then tries again with the next
        // sequence number, and any other error ends it.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
    }
    try {
        WriteAll(fd, data, temp);
        // The data is flushed to disk and the file handed to the mail user and group before it
        // becomes visible; on any failure the partly written file in tmp/ is removed and the error
        // passed on.
        if (::fsync(fd) != 0 || ::fchown(fd, MailUid_, MailGid_) != 0)
            throw std::runtime_error("cannot store " + temp + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    std::string target = (maildir / "new" / name).string();
    // A rename within the maildir moves the complete file into new/ in one step, so a reader of
    // new/ never sees it partly written.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot move " + temp + " into new/: " + std::strerror(error));
    }
    return name;
}

void TSandbox::Clear(const std::string& user) const {
    fs::path maildir = Maildir(user);
    // Removes every entry of new, cur and tmp; a missing subfolder makes directory_iterator throw.
    for (const char* sub : {"new", "cur", "tmp"})
        for (const auto& entry : fs::directory_iterator(maildir / sub))
            fs::remove(entry.path());
}

std::vector<std::string> TSandbox::Messages(const std::string& user) const {
    fs::path maildir = Maildir(user);
    std::vector<fs::path> files;
    for (const char* sub : {"new", "cur"})
        for (const auto& entry : fs::directory_iterator(maildir / sub))
            if (entry.is_regular_file()) files.push_back(entry.path());
    // Sorting by file name alone merges new/ and cur/ into one sequence, which for names made by
    // Deliver is time order.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::vector<std::string> messages;
    for (const auto& file : files)
        messages.push_back(ReadWhole(file));
    return messages;
}

// Counts the same files that Messages reads, without reading them.
std::size_t TSandbox::MessageCount(const std::string& user) const {
    fs::path maildir = Maildir(user);
    std::size_t count = 0;
    for (const char* sub : {"new", "cur"})
        for (const auto& entry : fs::directory_iterator(maildir / sub))
            if (entry.is_regular_file()) ++count;
    return count;
}

} // namespace qm::test
