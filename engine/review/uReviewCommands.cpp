// The enabling rules of the review page's commands.
#include "review/uReviewCommands.h"

#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "core/uPlugins.h"

namespace qm {

TReviewEnabling ReviewEnabling(const TReviewSituation& situation) {
    TReviewEnabling enabling;
    // One download at a time: the next waits for the window of the last to fill.
    enabling.Preview = situation.SelectedRows == 1 && !situation.Previewing;
    enabling.Check = !situation.Previewing;
    const bool any = situation.SelectedRows > 0;
    enabling.Delete = enabling.AddRules = any;
    enabling.AddToAllowList = enabling.AddToBlockList = any;
    enabling.MarkSpam = enabling.UnmarkSpam = any;
    enabling.DeleteSpam = enabling.SelectSpam = situation.SpamHeld > 0;
    enabling.SpamMenu = enabling.DeleteSpam || enabling.MarkSpam || enabling.UnmarkSpam;
    // Stop is there while something runs that it can end; checks and deletions refuse a
    // second start with a notice of their own, so the other commands stay enabled.
    enabling.Stop = situation.Running;
    return enabling;
}

void CheckAccountInItsTab(TEngine& engine, TAccountId id) {
    const auto account = engine.Config.HoldAccount(id);
    struct TAfterCheck { // reached on every path, so the tab never stays "checking"
        TEngine& Engine;
        const TAccountItem& Account;
        ~TAfterCheck() {
            const int now = Engine.Config.NumberOf(Account);
            if (now < 1) return;
            if (Engine.Env.Host.ShownAccount() == now)
                Engine.Env.Host.RefreshList(now);
            else
                Engine.Env.Host.ShowAccountState(now, TAccountState::Normal);
        }
    };
    engine.Env.Host.ShowAccountState(engine.Config.NumberOf(id), TAccountState::Checking);
    TAfterCheck afterCheck{engine, *account};
    CheckAccount(engine, id, true);
}

void CheckShownAccount(TEngine& engine, bool full) {
    engine.ForceFullCheck = full;
    const TAccountId id = engine.Config.FindIdAt(engine.Env.Host.ShownAccount());
    if (id != kNoAccount) CheckAccountInItsTab(engine, id);
}

bool AnyConnected(TConfiguration& config) {
    for (TAccountItem& account : config.Accounts)
        if (account.Plugin && account.Plugin->Connected()) return true;
    return false;
}

} // namespace qm
