// The filtering pipeline every retrieved message runs through.
#pragma once

#include "core/uGlobal.h"

namespace qm {

// Filters the held item of account n whose MsgNum is msgNum against the lists and rules,
// reading the current message; sets the item's flags and the per-check state.
void FilterMessage(TEngine& engine, int n, int32_t msgNum);

} // namespace qm
