// Fuzz target: a rules file's bytes read into rules, in the current form or (by the first
// byte) in the older form of the options file.
#include "FuzzSupport.h"

#include "filtering/uRulesFile.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool olderForm = data[0] & 1;
    const TRuleItems rules = ParseRules(fuzz::Input(data + 1, size - 1), olderForm);
    fuzz::Check(rules.Count() <= static_cast<size_t>(kMaxRules), "rule count bounded");
    return 0;
}
