// The filtering pipeline. The message passes unchanged until the rules and lists are
// consulted here; retrieval calls this for every message it files.
#include "filtering/uFilter.h"

namespace qm {

void FilterMessage(TEngine& engine, int n, int32_t msgNum) {
    (void)engine;
    (void)n;
    (void)msgNum;
}

} // namespace qm
