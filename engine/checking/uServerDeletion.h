// Deleting messages from the server, guarded by Safe Delete: message numbers shift whenever
// anything is deleted, so each message's unique identifier is compared right before it is
// deleted, and the server's answer to QUIT confirms the deletions.
#pragma once

#include "checking/uEngine.h"
#include "core/uErrors.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qm {

class TConfiguration;

// Stop was pressed during a deletion. Of the network kind, so that the check cycle reports
// it as "User Aborted." like any other interrupted conversation.
class EUserAborted : public ENetworkError {
public:
    EUserAborted() : ENetworkError("User Aborted.") {}
};

// Who asked for a deletion, and what its session's identifier listing showed.
struct TDeletionPassInfo {
    // The user asked: with SafeDelete on, a server without message identifiers refuses it.
    // The check cycle's own deletion of junked messages goes on there, as it always did.
    bool ByUser = false;
    // Identifiers that more than one message of the session carries: they identify nothing.
    std::set<std::string> Repeated;
};

// Connects, deletes one message when SafeDeleteCheck passes, disconnects. True when it was
// deleted, which the server confirmed by its answer to QUIT; the account's Status then says
// so. A deletion the server did not confirm is an ENetworkError. Refuses (false, with a notice)
// while a check or another deletion runs. Protocol errors propagate after the connection is closed.
// Throws std::out_of_range for an unknown account.
bool DeleteOneMessage(TEngine& engine, TAccountId id, int32_t msgNum,
                      const std::string& expectedUID);

// Connects, deletes each listed message that passes SafeDeleteCheck (in list order; a
// refusal does not stop the rest), disconnects and, once the server confirmed the deletions
// by its answer to QUIT, sets Status to "<count> message(s) deleted." and returns the count;
// unconfirmed deletions are an ENetworkError. byUser: see TDeletionPassInfo. The check cycle
// calls it while its check is still running;
// while another deletion runs it refuses (0, with a notice). Protocol errors propagate after
// the connection is closed; Stop ends it with EUserAborted.
int DeleteMessages(TEngine& engine, TAccountId id, const std::vector<int32_t>& msgNums,
                   bool byUser = false);
// The same for an account held by the caller (the check that condemned the messages).
int DeleteMessages(TEngine& engine, TAccountItem& account, const std::vector<int32_t>& msgNums,
                   bool byUser = false);

// True, after telling the user unless NoError is on, when a deletion cannot start now
// because another deletion, a check or a preview download holds the account's connection.
bool DeletionRefused(TConfiguration& config);

} // namespace qm
