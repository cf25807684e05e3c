// The shared block-list feed, fetched at the end of a pass over all accounts.
#pragma once

#include "checking/uEngine.h"

namespace qm {

class TFilterData;

// Downloads the feed into "Update.xml" (in the junk folder when it exists), reads its lines,
// deletes the file and merges the lines into the block list. Does nothing without a feed
// address; a failed download changes nothing.
void RunBlockListFeed(TFilterData& filter);

} // namespace qm
