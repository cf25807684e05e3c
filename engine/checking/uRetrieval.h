// Retrieving one message: fetch its header (and body by the options), parse it into a held
// item, decide viewed and new, and hand it to the filtering and the filter plug-ins.
#pragma once

#include "core/uMailProtocol.h"
#include "filtering/uCheckRun.h"

#include <string>
#include <vector>

namespace qm {

// Returns true when an item was filed, false when the retrieval was aborted or failed.
bool RetrieveMessage(TCheckRun& run, int32_t msgNum);

// Fetches message msgNum as the options choose (header, first lines or whole); sizeKB gets
// its size in kilobytes.
TRetrieved FetchMessageText(const TOptions& options, TMailProtocol& plugin, int32_t msgNum,
                            int32_t& sizeKB);

// Fetches message msgNum as FetchMessageText does and parses its header into message.
// Returns what went wrong, empty when nothing did: "Unable to Retrieve Message" and the
// server's reason when the server did not give it, else why the header could not be parsed.
// With IgnoreRetrieveErrors neither is an error: an unparsed header keeps its raw sender and
// subject.
std::string ReadMessage(const TOptions& options, TMailProtocol& plugin, int32_t msgNum,
                        TCurrentMessage& message, int32_t& sizeKB);

// The commands RetrieveMessage will give for these messages with the current options, in
// order; empty when they cannot be known beforehand (the fetch depends on the size).
std::vector<std::string> PlannedRetrievalCommands(const TOptions& options,
                                                  const TAccountItem& account,
                                                  const std::vector<int32_t>& msgNums);

} // namespace qm
