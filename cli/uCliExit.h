// The exit statuses of quillmarsh-cli (the sysexits.h values) and the failures that choose them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace qm::cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;        // bad arguments, an unknown command, a value out of range
constexpr int kExitData = 65;         // input data that is wrong: a broken file, a missing entry
constexpr int kExitNoInput = 66;      // a file or data folder to read that does not exist
constexpr int kExitUnavailable = 69;  // the server could not be reached or refused; check: the
                                      // outgoing server refused a challenge for good (5xx)
constexpr int kExitSoftware = 70;     // anything unexpected
constexpr int kExitTempFail = 75;     // a check failed on an account, its junk store could not
                                      // be written or a challenge not sent; a later try may pass
constexpr int kExitNoPerm = 77;       // a file that may not be read or written
constexpr int kExitConfig = 78;       // no place for the data: HOME is not set
constexpr int kExitInterrupted = 130; // Ctrl-C or SIGTERM stopped the command (128 + SIGINT)

// A file or folder named on the command line that does not exist.
struct TNoInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file or folder that the program may not read or write.
struct TPermissionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ctrl-C or SIGTERM stopped the command before it changed anything.
struct TInterrupted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The environment gives no place for the data folder.
struct TConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exit status for a failure that ended the program.
int ExitCodeFor(const std::exception& error);

// Throws TNoInputError or TPermissionError unless path names a file that can be read, so
// that a command names the file before it starts its work.
void RequireInputFile(const std::string& path);

} // namespace qm::cli
