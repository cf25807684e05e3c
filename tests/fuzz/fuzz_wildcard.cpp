// Fuzz target: the wildcard matcher against the plain backtracking reference. The input is
// the pattern, a NUL byte, then the text; inputs that would cost the reference too much are
// skipped.
#include "FuzzSupport.h"

#include "filtering/uRules.h"
#include "support/TReferenceWildcard.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::Input(data, size);
    const size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const std::string_view pattern = input.substr(0, split);
    const std::string_view text = input.substr(split + 1);
    const bool result = WildcardMatch(text, pattern);
    TReferenceWildcard reference;
    reference.MaxSteps = 200000;
    const bool expected = reference.Match(text, pattern);
    if (!reference.GaveUp) fuzz::Check(result == expected, "matcher agrees with the reference");
    return 0;
}
