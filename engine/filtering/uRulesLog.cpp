// Appending lines to the rules log.
#include "filtering/uRulesLog.h"

#include "core/uDateTime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr std::string_view kHeaderLine = "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r\n";

// A field as written: line breaks would split the record, so they become spaces; in the
// subject TAB does too, so that every line keeps its six fields.
std::string Field(const std::string& text, bool isSubject) {
    std::string field = text;
    for (char& c : field)
        if (c == '\r' || c == '\n' || (isSubject && c == '\t')) c = ' ';
    return field;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

TRulesLog RulesLogOf(const TConfiguration& config) {
    return {config.Env.Clock, config.Env.Folders.RulesLogFile(), config.Options.LogRules};
}

void LogRule(const TRulesLog& log, const std::string& action, const std::string& ruleName,
             const std::string& fromText, const std::string& subject,
             const std::string& accountName) {
    if (!log.Enabled) return;
    const std::string& path = log.Path;
    std::string text = FormatDateTime(log.Clock.Now()) + '\t' + Field(action, false) + '\t' +
                       Field(ruleName, false) + '\t' + Field(fromText, false) + '\t' +
                       Field(subject, true) + '\t' + Field(accountName, false) + "\r\n";
    // Whoever creates the file writes the header line with the first record in one write.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        text.insert(0, kHeaderLine);
    else if (errno == EEXIST)
        // O_NONBLOCK: a FIFO at the path must not hold the check until a reader comes.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // Only a regular file is the log: nothing goes to a FIFO, a device or a socket.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) WriteAll(fd, text);
    ::close(fd);
}

} // namespace qm
