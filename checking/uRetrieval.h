// Retrieving one message: fetch its header (and body by the options), parse it into a held
// item, decide viewed and new, and hand it to the filtering and the filter plug-ins.
#pragma once

#include "core/uGlobal.h"

#include <string>
#include <vector>

namespace qm {

// Returns true when an item was filed, false when the retrieval was aborted or failed.
bool RetrieveMessage(TEngine& engine, int n, int32_t msgNum);

// The commands RetrieveMessage will give for these messages with the current options, in
// order; empty when they cannot be known beforehand (the fetch depends on the size).
std::vector<std::string> PlannedRetrievalCommands(const TEngine& engine, int n,
                                                  const std::vector<int32_t>& msgNums);

} // namespace qm
