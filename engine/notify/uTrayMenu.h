// The tray menu as a list of entries: captions (with their "&" keys), check marks from the
// engine's switches, and the command each entry gives.
#pragma once

#include "checking/uEngine.h"

#include <string>
#include <vector>

namespace qm {

enum class TTrayCommand {
    None, // a separator
    ShowMessages,
    CheckAll,
    NewMessage,
    RunEmailClient,
    AutoCheck,
    SuspendSound,
    AdvancedSettings,
    Quit,
};

struct TTrayMenuItem {
    TTrayCommand Command = TTrayCommand::None;
    std::string Caption; // "&&" is a literal "&"
    bool Checkable = false;
    bool Checked = false;
    bool Separator() const { return Command == TTrayCommand::None; }
    bool operator==(const TTrayMenuItem&) const = default;
};

// The entries in order, with the AutoCheck and Suspend Sound check marks as they are now.
std::vector<TTrayMenuItem> TrayMenu(const TEngine& engine);

} // namespace qm
