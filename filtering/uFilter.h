// The filtering pipeline every retrieved message runs through, and the storing of the
// messages it moved to the junk store.
#pragma once

#include "core/uGlobal.h"

namespace qm {

// Filters the held item of account n whose MsgNum is msgNum against the lists and rules,
// reading the current message; sets the item's flags and the per-check state.
void FilterMessage(TEngine& engine, int n, int32_t msgNum);

// Fetches the raw text of every message the filtering junked in this check, stores it
// durably, challenges its sender and only then queues it for deletion. A message whose
// text cannot be fetched or stored stays on the server and loses its junk entry.
void StorePendingJunk(TEngine& engine, int n);

// Forgets the junk entries whose messages were never stored (the check ended early).
void DiscardPendingJunk(TEngine& engine, int n);

} // namespace qm
