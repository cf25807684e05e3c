// The profile held for one operation, and the state read again after another process had it.
#include "config/uProfileState.h"

#include "config/uAccountStore.h"
#include "config/uConfiguration.h"

namespace qm {

TProfileLock::THold HoldProfile(TConfiguration& config) {
    return HoldProfile(config, config.Env.ProfileWait);
}

TProfileLock::THold HoldProfile(TConfiguration& config, std::chrono::milliseconds bound) {
    // The first callback runs between tries: it pumps the host's events so the program stays
    // responsive, and throws EProfileWaitStopped when Stop was requested, which ends the wait. The
    // last callback rereads what other processes changed meanwhile.
    return config.Env.ProfileLock.Acquire(
        [&config] {
            config.Env.Host.ProcessEvents();
            if (config.Env.Run.StopRequested()) throw EProfileWaitStopped();
        },
        bound, [&config] { ReloadChangedState(config); });
}

void ReloadChangedState(TConfiguration& config) {
    // Accounts are numbered from 1, and the host shows them by the same number n. A junk index
    // file whose stamp still equals the one kept was not touched by another process and is
    // skipped.
    for (int n = 1; n <= config.AccountCount(); ++n) {
        const TAccountId id = config.IdAt(n);
        TAccountItem& account = config.Account(id);
        if (StampOf(JunkIndexPath(config, account)) == account.JunkIndexStamp) continue;
        LoadJunkIndex(config, id);
        if (config.Env.Host.ShownAccount() == n) config.Env.Host.RefreshList(n);
    }
}

} // namespace qm
