// The core layer's state, beneath every other layer's: the host the engine talks to the
// user through, the clock, the folders and what the engine is doing.
#pragma once

#include "core/uFolders.h"
#include "core/uHost.h"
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
    TRunState Run;
};

} // namespace qm
