// The core layer's state, beneath every other layer's: the host the engine talks to the
// user through, the clock, the folders, what the engine is doing and the profile's lock.
#pragma once

#include "core/uFolders.h"
#include "core/uHost.h"
#include "core/uProfileLock.h"
#include "core/uRunState.h"

namespace qm {

class TEnvironment {
public:
    TEnvironment(THost& host, TClock& clock, TFolders folders)
        : Host(host), Clock(clock), Folders(std::move(folders)) {}
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

    THost& Host;
    TClock& Clock;
    TFolders Folders;
    TRunState Run{Host};
    // Held by every operation on the profile's mail state (config/uProfileState.h).
    TProfileLock ProfileLock{Folders.DataFolder + "quillmarsh.lock"};
    // How long such an operation waits for another process to let go of the profile.
    std::chrono::milliseconds ProfileWait = kProfileWait;
};

} // namespace qm
