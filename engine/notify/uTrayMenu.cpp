// The tray menu's entries.
#include "notify/uTrayMenu.h"

namespace qm {

// Built anew on each call, so the AutoCheck and Suspend Sound marks match the engine's switches
// when the menu opens.
std::vector<TTrayMenuItem> TrayMenu(const TEngine& engine) {
    using C = TTrayCommand;
    // Each empty brace is a default entry with command None, which Separator() treats as a
    // divider.
    return {
        {C::ShowMessages, "&Review Spam && Junk E-Mail...", false, false},
        {C::CheckAll, "Check &All", false, false},
        {C::NewMessage, "New", false, false},
        {},
        {C::RunEmailClient, "Shortcut to &E-Mail Client", false, false},
        {},
        {C::AutoCheck, "A&utoCheck Enabled", true, engine.AutoCheck},
        {C::SuspendSound, "&Suspend Sound", true, engine.SuspendSound},
        {C::AdvancedSettings, "Advanced Settings...", false, false},
        {},
        {C::Quit, "Quit", false, false},
    };
}

} // namespace qm
