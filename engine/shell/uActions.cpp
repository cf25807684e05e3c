// The command actions' names and their dispatcher, over the engine's checks, deletions and
// switches and the host's window.
#include "shell/uActions.h"

#include "checking/uCheckCycle.h"
#include "checking/uServerDeletion.h"
#include "core/uSwitches.h"
#include "core/uText.h"
#include "notify/uTray.h"
#include "review/uDeleting.h"
#include "review/uMarking.h"
#include "review/uReviewCommands.h"

#include <array>

namespace qm {
namespace {

struct TActionNames {
    std::string_view Name; // on the command line
    std::string_view DisplayName;
};

constexpr std::array<TActionNames, kActionCount> kNames{{
    {"", "Nothing"},
    {"SHOW", "Review Spam && Junk E-Mail"},
    {"MENU", "Pop-Up Menu"},
    {"CHECK", "Check for Mail"},
    {"RUNCLIENT", "Shortcut to E-Mail Client"},
    {"CHECKSHOW", "Check and Show"},
    {"INFO", "Show Info"},
    {"CHECKINFO", "Check and Info"},
    {"WINDOW", "Toggle Message Window"},
    {"AUTOCHECK", "Toggle AutoCheck"},
    {"NEW", "New Message"},
    {"SOUND", "Toggle Sound"},
    {"DELSPAM", "Delete Spam"},
    {"MARKVIEWED", "Mark as Viewed"},
    {"", "Check First Account"},
    {"AUTOCHECKON", ""},
    {"AUTOCHECKOFF", ""},
    {"SOUNDON", ""},
    {"SOUNDOFF", ""},
}};

// A check started while a deletion holds the shared connection would cut the deletion off:
// refused with the deletion's notice, as the timers leave it alone.
bool CheckRefused(TConfiguration& config) {
    return config.Env.Run.Deleting() && DeletionRefused(config);
}

void CheckAllAccounts(TEngine& engine) {
    if (!CheckRefused(engine.Config)) CheckAll(engine);
}

// Account 1 alone, whether or not it is enabled, its tab showing the check; afterwards its
// list is refreshed when its tab is the selected one, which also shows its state again.
void CheckFirstAccount(TEngine& engine) {
    if (engine.Config.AccountCount() < 1 || CheckRefused(engine.Config)) return;
    CheckAccountInItsTab(engine, engine.Config.IdAt(1));
}

void DeleteAllSpam(TEngine& engine) {
    // Refused once for all accounts rather than with a notice for each.
    if (DeletionRefused(engine.Config)) return;
    for (int n = 1; n <= engine.Config.AccountCount(); ++n)
        DeleteSpam(engine, engine.Config.IdAt(n), false);
}

void ShowMessages(THost& host) {
    host.SelectReviewPage();
    host.ShowMainWindow();
}

void ShowInfo(TConfiguration& config) {
    if (config.AccountCount() > 0) config.Env.Host.ShowMailInfo(false);
}

void SetAutoCheck(TEngine& engine, bool on) {
    engine.AutoCheck = on;
    engine.Env.Host.RefreshTray();
}

void SetSuspendSound(TEngine& engine, bool on) {
    engine.SuspendSound = on;
    engine.Env.Host.RefreshTray();
}

// What the tray counts once the check has ended.
bool MailWaiting(const TEngine& engine) {
    return ComposeTray(engine).TrayMailCount > 0;
}

} // namespace

int ActionFromName(std::string_view name) {
    const std::string upper = ToUpperAscii(name);
    if (upper.empty()) return 0;
    if (upper == "CHECKALL") return static_cast<int>(TAction::CheckAll);
    for (int code = 0; code < kActionCount; ++code)
        if (kNames[static_cast<size_t>(code)].Name == upper) return code;
    return 0;
}

std::string_view ActionName(int code) {
    if (code < 0 || code >= kActionCount) return {};
    return kNames[static_cast<size_t>(code)].Name;
}

std::string_view ActionDisplayName(int code) {
    if (code < 0 || code >= kAssignableActions) return {};
    return kNames[static_cast<size_t>(code)].DisplayName;
}

std::vector<int> ActionArguments(const std::vector<std::string>& args) {
    std::vector<int> codes;
    for (int at = NextSwitch(args, "ACTION", 0); at != 0; at = NextSwitch(args, "ACTION", at))
        codes.push_back(ActionFromName(SwitchValue(args, at)));
    return codes;
}

void PerformAction(TEngine& engine, int code) {
    THost& host = engine.Env.Host;
    if (code < 0 || code >= kActionCount) return;
    switch (static_cast<TAction>(code)) {
    case TAction::Nothing:
        break;
    case TAction::Show:
        ShowMessages(host);
        break;
    case TAction::Menu:
        host.PopUpTrayMenu();
        break;
    case TAction::CheckAll:
        CheckAllAccounts(engine);
        break;
    case TAction::RunClient:
        host.RunEmailClient();
        break;
    case TAction::CheckShow:
        CheckAllAccounts(engine);
        if (MailWaiting(engine)) ShowMessages(host);
        break;
    case TAction::Info:
        ShowInfo(engine.Config);
        break;
    case TAction::CheckInfo:
        CheckAllAccounts(engine);
        if (MailWaiting(engine)) ShowInfo(engine.Config);
        break;
    case TAction::Window:
        if (!host.WindowVisible())
            ShowMessages(host);
        else
            host.HideToTray();
        break;
    case TAction::AutoCheck:
        SetAutoCheck(engine, !engine.AutoCheck);
        break;
    case TAction::NewMessage:
        host.NewEmailMessage();
        break;
    case TAction::Sound:
        SetSuspendSound(engine, !engine.SuspendSound);
        break;
    case TAction::DeleteSpam:
        DeleteAllSpam(engine);
        break;
    case TAction::MarkViewed:
        MarkAllViewed(engine);
        break;
    case TAction::CheckFirst:
        CheckFirstAccount(engine);
        break;
    case TAction::AutoCheckOn:
        SetAutoCheck(engine, true);
        break;
    case TAction::AutoCheckOff:
        SetAutoCheck(engine, false);
        break;
    case TAction::SoundOn:
        SetSuspendSound(engine, false);
        break;
    case TAction::SoundOff:
        SetSuspendSound(engine, true);
        break;
    }
}

} // namespace qm
