// Holding the profile for one operation: its lock taken (the events keep running while
// another process has it) and what other processes changed meanwhile read again, so that
// nothing this process writes afterwards is a stale copy.
#pragma once

#include "core/uErrors.h"
#include "core/uProfileLock.h"

#include <chrono>

namespace qm {

class TConfiguration;

// Stop was pressed while the operation waited for the profile.
class EProfileWaitStopped : public ENetworkError {
public:
    EProfileWaitStopped() : ENetworkError("User Aborted.") {}
};

// Takes a hold on the profile for an operation that reads and writes its mail state or the
// server (a check, a deletion, a preview download). The first hold of this process waits up
// to config.ProfileWait for another process, running the events between tries; then it
// reads again what changed (ReloadChangedState). Throws EProfileBusy naming the process that
// kept it, and EProfileWaitStopped when Stop ends the wait.
[[nodiscard]] TProfileLock::THold HoldProfile(TConfiguration& config);
// The same with a bound of its own (a save at the end of the program waits less).
[[nodiscard]] TProfileLock::THold HoldProfile(TConfiguration& config,
                                              std::chrono::milliseconds bound);

// Each account's junk index whose file is not the one this process last read or wrote is
// read again, and the review list shown refreshed.
void ReloadChangedState(TConfiguration& config);

} // namespace qm
