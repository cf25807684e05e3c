// Starting, signalling and reaping child processes of a test with posix_spawn.
#include "TChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

// The part before the first '='; an entry with no '=' counts as a whole name, since find gives
// npos and substr then takes everything.
std::string VariableName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extraEnvironment,
                             const std::string& outputFile) {
    // argv[0] is both the program searched on PATH and the child's first argument, so an empty
    // list leaves nothing to start.
    if (arguments.empty()) throw std::runtime_error("no program to start");
    std::vector<std::string> environment;
    // Each inherited variable whose name matches an extra entry is dropped, and the extras are
    // appended after the loop, so an extra "PATH=/x" takes the place of the inherited PATH instead
    // of adding a second one.
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            if (VariableName(extra) == VariableName(*entry)) replaced = true;
        if (!replaced) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // The pointers point into the strings of arguments and environment, which outlive the
    // posix_spawnp call; both arrays end with the null pointer that exec requires.
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    std::string output = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in order: stdin from /dev/null, then descriptor 1 opened on the
    // output file, then stderr made a copy of it; the dup2 must come after that open.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawnp reports failure through its return value, not errno, hence strerror(error).
    int error = posix_spawnp(&Pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
}

TChildProcess::~TChildProcess() {
    // With no reaped status the child is killed and waited for, so it does not stay a zombie;
    // waitpid is retried when a signal interrupts it.
    if (Status_ || Pid_ <= 0) return;
    ::kill(Pid_, SIGKILL);
    int status = 0;
    while (::waitpid(Pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void TChildProcess::Signal(int signal) {
    // Once the child is reaped its pid may belong to another process, so no signal is sent then.
    if (!Status_) ::kill(Pid_, signal);
}

// Polls with WNOHANG every 5 ms rather than blocking, so the wait can end at the deadline. The
// status is kept because a reaped child cannot be waited for again, and later calls return it at
// once. A zero timeout still checks once.
std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!Status_) {
        int status = 0;
        pid_t got = ::waitpid(Pid_, &status, WNOHANG);
        if (got == Pid_) {
            Status_ = status;
        } else if (got < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        } else if (Clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return Status_;
}

std::optional<int> TChildProcess::WaitOrKill(std::chrono::milliseconds timeout) {
    // On timeout the child is killed and reaped within 10 s, yet nothing is returned even then, so
    // the caller can tell it did not end by itself.
    if (Wait(timeout)) return Status_;
    Signal(SIGKILL);
    Wait(std::chrono::seconds(10));
    return std::nullopt;
}

int ExitCode(int waitStatus) {
    // For example a child killed by SIGKILL gives -1, and one that exited with 3 gives 3.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

std::string WaitForLine(const std::string& file, const std::string& prefix,
                        std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // The file is reopened on each pass to see lines appended since; do-while reads it at least
    // once even with a zero timeout, and a file not yet created just yields no lines.
    do {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return {};
}

int FreePort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the
    // socket is closed before returning, so another process may take the port first.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close, which may change it.
        int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot find a free port: " + std::string(std::strerror(error)));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool PortOpen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = Loopback(port);
    // True only when a listener accepts; a failed socket also gives false.
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

} // namespace qm::test
