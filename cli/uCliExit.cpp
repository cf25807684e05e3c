// The exit status for each kind of failure, and the check of an input file.
#include "uCliExit.h"

#include "uCliCommands.h"

#include "core/uErrors.h"
#include "core/uProfileLock.h"
#include "review/uPreview.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace qm::cli {
namespace {

int ExitCodeForErrno(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return kExitNoInput;
    case EACCES:
    case EPERM:
    case EROFS:
        return kExitNoPerm;
    }
    return kExitSoftware;
}

} // namespace

int ExitCodeFor(const std::exception& error) {
    if (dynamic_cast<const TUsageError*>(&error)) return kExitUsage;
    if (dynamic_cast<const TDataError*>(&error)) return kExitData;
    if (dynamic_cast<const TNoInputError*>(&error)) return kExitNoInput;
    if (dynamic_cast<const TPermissionError*>(&error)) return kExitNoPerm;
    if (dynamic_cast<const TConfigError*>(&error)) return kExitConfig;
    if (dynamic_cast<const TInterrupted*>(&error)) return kExitInterrupted;
    // A refused login needs the user, as a refused permission does.
    if (dynamic_cast<const ELoginRefused*>(&error)) return kExitNoPerm;
    // Another process kept the profile: a later try may pass.
    if (dynamic_cast<const EProfileBusy*>(&error)) return kExitTempFail;
    // Every other failure of a conversation with a server, including a refused
    // certificate, and a message the server would not give.
    if (dynamic_cast<const ENetworkError*>(&error)) return kExitUnavailable;
    if (dynamic_cast<const EPreviewFailed*>(&error)) return kExitUnavailable;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category())
            return ExitCodeForErrno(system->code().value());
    return kExitSoftware;
}

void RequireInputFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) throw TNoInputError(path + " does not exist");
    if (access(path.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM))
        throw TPermissionError(path + " may not be read");
}

} // namespace qm::cli
