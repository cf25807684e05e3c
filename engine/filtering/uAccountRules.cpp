// Deleting and moving accounts together with the rules that name them by number.
#include "filtering/uAccountRules.h"

#include "config/uAccountStore.h"
#include "filtering/uFilterData.h"
#include "filtering/uRulesFile.h"

namespace qm {

namespace {

// The number account k has once the account at from has moved to to; the accounts between
// shift by one towards from's old place.
int NumberAfterMove(int k, int from, int to) {
    if (k == from) return to;
    if (from < to && k > from && k <= to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

} // namespace

// The rules are renumbered in memory before either file is written, so that a failed write
// leaves accounts and rules matching each other in memory.

void DeleteAccountAndRenumberRules(TFilterData& engine, TAccountId id) {
    engine.Env.Run.RefuseWhileRunning("delete an account");
    engine.Config.Account(id); // refuses an unknown account
    const int n = engine.Config.NumberOf(id);
    for (TRuleItem& rule : engine.Rules) {
        if (rule.Account == n)
            rule.Account = -1;
        else if (rule.Account > n)
            --rule.Account;
    }
    DeleteAccount(engine.Config, id);
    SaveRules(engine);
}

void MoveAccountAndRenumberRules(TFilterData& engine, TAccountId id, int to) {
    engine.Env.Run.RefuseWhileRunning("move an account");
    engine.Config.Account(id); // refuses an unknown account
    engine.Config.IdAt(to);    // refuses a number no account has
    const int from = engine.Config.NumberOf(id);
    for (TRuleItem& rule : engine.Rules)
        if (rule.Account > 0 && rule.Account <= engine.Config.AccountCount())
            rule.Account = NumberAfterMove(rule.Account, from, to);
    MoveAccount(engine.Config, id, to);
    SaveRules(engine);
}

} // namespace qm
