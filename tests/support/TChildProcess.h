// A program started by a test as a child process: its output goes to a file, it can be
// signalled (SIGKILL at a chosen moment), and every wait for it has a bound.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qm::test {

class TChildProcess {
public:
    // Starts arguments[0] (searched on PATH) with the other arguments. extraEnvironment holds
    // "NAME=value" entries that are added to, or replace, the test's environment. Standard
    // output and error go to outputFile (to /dev/null when empty); standard input is
    // /dev/null. Throws std::runtime_error when the program cannot be started.
    TChildProcess(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& extraEnvironment = {},
                  const std::string& outputFile = {});
    // Kills the process with SIGKILL and reaps it when it still runs.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return Pid_; }
    // Sends the signal when the process has not been reaped yet.
    void Signal(int signal);
    // Waits up to timeout for the process to end; returns its wait status, or nothing when
    // it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Waits up to timeout; when the process still runs, kills it with SIGKILL and returns
    // nothing.
    std::optional<int> WaitOrKill(std::chrono::milliseconds timeout);

private:
    pid_t Pid_ = -1;
    std::optional<int> Status_;
};

// The exit code in a wait status, or -1 when the process did not exit normally.
int ExitCode(int waitStatus);

// Waits up to timeout until the file holds a line starting with prefix, and returns that
// line; empty when none appeared in time.
std::string WaitForLine(const std::string& file, const std::string& prefix,
                        std::chrono::milliseconds timeout);

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Whether something accepts connections on 127.0.0.1:port.
bool PortOpen(int port);

} // namespace qm::test
