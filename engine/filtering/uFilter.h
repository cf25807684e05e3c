// The filtering pipeline every retrieved message runs through.
#pragma once

#include "filtering/uCheckRun.h"

namespace qm {

// Filters the held item of the checked account whose MsgNum is msgNum against the lists and
// rules, reading the check's message; sets the item's flags and the check's state.
void FilterMessage(TCheckRun& run, int32_t msgNum);

} // namespace qm
