// The rules' order: removing and moving rules, with the rules file saved after each.
#include "filtering/uRuleOrder.h"

#include "filtering/uRulesFile.h"

#include <stdexcept>
#include <string>

namespace qm {

namespace {

void CheckRuleNumber(const TFilterData& engine, int n) {
    if (n < 1 || static_cast<size_t>(n) > engine.Rules.Count())
        throw std::out_of_range("there is no rule " + std::to_string(n) + " (there are " +
                                std::to_string(engine.Rules.Count()) + ")");
}

// Saves the changed rules; on failure puts the rules back as they were.
void SaveOrRestore(TFilterData& engine, const TRuleItems& before) {
    try {
        SaveRules(engine);
    } catch (...) {
        engine.Rules = before;
        throw;
    }
}

} // namespace

void RemoveRule(TFilterData& engine, int n) {
    engine.Env.Run.RefuseWhileRunning("remove a rule");
    CheckRuleNumber(engine, n);
    const TRuleItems before = engine.Rules;
    engine.Rules.Delete(static_cast<size_t>(n - 1));
    SaveOrRestore(engine, before);
}

void MoveRule(TFilterData& engine, int from, int to) {
    engine.Env.Run.RefuseWhileRunning("move a rule");
    CheckRuleNumber(engine, from);
    CheckRuleNumber(engine, to);
    const TRuleItems before = engine.Rules;
    engine.Rules.Move(static_cast<size_t>(from - 1), static_cast<size_t>(to - 1));
    SaveOrRestore(engine, before);
}

} // namespace qm
