// The junk a check's filtering left pending: its copies fetched and stored durably, its
// senders challenged, and only then its messages queued for deletion.
#pragma once

#include "filtering/uCheckRun.h"

namespace qm {

// Fetches the raw text of every message the filtering junked in this check and stores it
// durably; writes the record of junked messages and the junk index durably; challenges the
// senders; and only then queues the messages for deletion. A message whose text cannot be
// fetched or stored, or whose record or index cannot be written, stays on the server and
// loses its junk entry; the reason is kept in the check's state. A message an earlier
// check stored and challenged is queued for deletion without either. With listingComplete
// the record forgets the messages no longer on the server.
void StorePendingJunk(TCheckRun& run, bool listingComplete);

// Forgets the junk entries whose messages were never stored (the check ended early).
void DiscardPendingJunk(TCheckRun& run);

} // namespace qm
