// Runs aiosmtpd with its Mailbox handler, which stores each message in a maildir with the
// envelope recipients in an X-RcptTo header field.
#include "TSmtpCatcher.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qm::test {

// The maildir's cur, new and tmp folders exist before the server starts, since the Mailbox handler
// delivers into them.
TSmtpCatcher::TSmtpCatcher() {
    for (const char* sub : {"mail", "mail/cur", "mail/new", "mail/tmp"})
        fs::create_directory(Folder_.File(sub));
    Port_ = FreePort();
    // Debian's aiosmtpd belongs to the system's interpreter, which need not be the first
    // python3 on PATH.
    Server_ = std::make_unique<TChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                                 "127.0.0.1:" + std::to_string(Port_), "-c",
                                 "aiosmtpd.handlers.Mailbox", Folder_.File("mail")},
        std::vector<std::string>{}, Folder_.File("smtp.log"));
    // Each round waits 50 ms on the child; a true result from Wait, or passing the 20-second
    // deadline, throws with the server's log.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!PortOpen(Port_)) {
        if (Server_->Wait(std::chrono::milliseconds(50)) ||
            std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the SMTP catcher did not start: " +
                                     TTempFolder::ReadPath(Folder_.File("smtp.log")));
    }
}

// Reads only each message's header, stopping at the first empty line, or "\r" when the file keeps
// CR LF line ends.
std::map<std::string, int> TSmtpCatcher::CountByRecipient() const {
    std::map<std::string, int> counts;
    for (const char* sub : {"mail/new", "mail/cur"})
        for (const auto& entry : fs::directory_iterator(Folder_.File(sub))) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line) && line != "\r" && !line.empty();) {
                if (line.rfind("X-RcptTo: ", 0) != 0) continue;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string list = line.substr(10);
                // Splits on ", ": "X-RcptTo: ann@x, bob@x" adds one for ann@x and one for bob@x;
                // empty pieces are skipped and the loop ends once start passes the end.
                for (size_t start = 0; start <= list.size();) {
                    size_t comma = list.find(", ", start);
                    if (comma == std::string::npos) comma = list.size();
                    if (comma > start) ++counts[list.substr(start, comma - start)];
                    start = comma + 2;
                }
            }
        }
    return counts;
}

} // namespace qm::test
