// Measuring in a child process: each figure's peak resident size is its own, not the
// largest of the run so far.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace qm {

// The peak resident size of this process so far, in kilobytes.
inline long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs measure in a child process and waits for it; the child prints its own figures.
inline void InChildProcess(const std::function<void()>& measure) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        measure();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
}

} // namespace qm
