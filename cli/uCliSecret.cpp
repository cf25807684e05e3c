// The password prompt: echo off on a terminal, a bounded line, and Ctrl-C cancels.
#include "uCliSecret.h"

#include "TCliHost.h"
#include "uCliCommands.h"
#include "uCliExit.h"

#include "config/uPasswordEncoding.h"

#include <cerrno>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace qm::cli {
namespace {

// A password has at most kMaxPasswordBytes; a line longer than this is refused rather than
// held.
constexpr size_t kMaxSecretLine = 4096;

// Turns the terminal's echo off for its lifetime and puts the saved settings back after.
class TNoEcho {
public:
    TNoEcho() : Terminal_(isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &Saved_) == 0) {
        if (!Terminal_) return;
        termios silent = Saved_;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    ~TNoEcho() {
        if (!Terminal_) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &Saved_);
        std::cerr << "\n" << std::flush; // the Enter that was not echoed
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;
    bool Terminal() const { return Terminal_; }

private:
    termios Saved_{};
    bool Terminal_;
};

} // namespace

bool ReadInputLine(std::string& line, size_t keep, bool* endOfInput) {
    line.clear();
    if (endOfInput) *endOfInput = false;
    char c = 0;
    for (;;) {
        if (TCliHost::StopRequested()) return false;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t got = ready < 0 ? -1 : ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (endOfInput) *endOfInput = true;
            return !TCliHost::StopRequested();
        }
        if (c == '\n') return true;
        if (line.size() < keep) line += c;
    }
}

std::string ReadSecret(const char* prompt) {
    std::string line;
    {
        TNoEcho noEcho;
        if (noEcho.Terminal()) std::cerr << prompt << std::flush;
        // A longer line keeps one byte more than the bound: far too long still.
        ReadInputLine(line, kMaxSecretLine + 1);
    }
    if (TCliHost::StopRequested()) throw TInterrupted("cancelled; nothing was changed");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::string problem = PasswordProblem(line); !problem.empty()) throw TUsageError(problem);
    return line;
}

} // namespace qm::cli
