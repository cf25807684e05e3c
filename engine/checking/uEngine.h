// The composition root: each layer's state as a member, made in layer order (the
// environment, the configuration over it, the filtering's state over that), and what the
// checking adds (the check queue and the switches of a pass over the accounts). The desktop
// window owns one; the command-line program and every test create their own. An operation
// takes the narrowest of these parts it needs; the engine only where it needs several.
#pragma once

#include "filtering/uFilterData.h"

#include <cstdint>
#include <string>

namespace qm {

class TEngine {
public:
    TEngine(THost& host, TClock& clock, TFolders folders)
        : Env(host, clock, std::move(folders)), Config(Env), Filter(Config) {}
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    TEnvironment Env;
    TConfiguration Config;
    TFilterData Filter;

    TUniqueQueue CheckQueue; // accounts by handle
    bool ForceFullCheck = false;
    bool AutoCheck = true; // the AutoCheck switch: on at every start, not stored
    std::string LastCheckTime;
    // Whether a check of the pass over the accounts has played the new-mail sound; the
    // checks after it are not primary.
    bool SoundChosen = false;
    // The "Suspend Sound" switch: while on, no new-mail sound plays. Off at every start.
    bool SuspendSound = false;
    // The tray's last composition: the count it showed (unviewed messages with ResetTray,
    // else held ones not ignored) and the first account with mail (-1: none).
    int32_t TrayMailCount = 0;
    int32_t FirstMailAccount = -1;
};

} // namespace qm
