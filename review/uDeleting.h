// Deleting messages from the server, guarded by Safe Delete (message numbers shift whenever
// anything is deleted, so each message's unique identifier is compared right before it is
// deleted), deleting spam, and the Delete command on rows of the review list.
#pragma once

#include "core/uErrors.h"
#include "core/uGlobal.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qm {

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

// Whether message msgNum of account n may be deleted now; the connection must be open. An
// empty expectedUID means the UID recorded for the held message with that number (no held
// message: refused without asking the server). With SafeDelete on and identifiers supported
// the server's identifier must equal it exactly and not be in pass.Repeated. A refusal is
// reported as an account error. Throws ENetworkError when the connection is lost while asking.
bool SafeDeleteCheck(TEngine& engine, int n, int32_t msgNum, const std::string& expectedUID,
                     const TDeletionPassInfo& pass = {});

// Connects, deletes one message when SafeDeleteCheck passes, disconnects. True when it was
// deleted, which the server confirmed by its answer to QUIT; the account's Status then says
// so. A deletion the server did not confirm is an ENetworkError. Refuses (false, with a notice)
// while a check or another deletion runs. Protocol errors propagate after the connection is closed.
bool DeleteOneMessage(TEngine& engine, int n, int32_t msgNum, const std::string& expectedUID);

// Connects, deletes each listed message that passes SafeDeleteCheck (in list order; a
// refusal does not stop the rest), disconnects and, once the server confirmed the deletions
// by its answer to QUIT, sets Status to "<count> message(s) deleted." and returns the count;
// unconfirmed deletions are an ENetworkError. byUser: see TDeletionPassInfo. The check cycle
// calls it while its check is still running;
// while another deletion runs it refuses (0, with a notice). Protocol errors propagate after
// the connection is closed; Stop ends it with EUserAborted.
int DeleteMessages(TEngine& engine, int n, const std::vector<int32_t>& msgNums,
                   bool byUser = false);

// The account's messages marked as spam, not important, from senders not on the allow list,
// in the order held.
std::vector<int32_t> SpamToDelete(const TEngine& engine, int n);

// Deletes SpamToDelete(n), asking first when confirm, then checks the account again.
// Refuses (with a notice) while a check or another deletion runs. Errors propagate.
void DeleteSpam(TEngine& engine, int n, bool confirm);

// True, after telling the user unless NoError is on, when a deletion cannot start now
// because another deletion or a check holds the account's connection.
bool DeletionRefused(TEngine& engine);

// One selected row of the review list, as the Delete command receives it.
struct TDeleteRow {
    bool Junk = false;  // a junk entry, not a message on the server
    int32_t MsgNum = 0; // server rows: the message number of the last check
    std::string From;   // the row's cells; for junk rows the sender address
    std::string To;
    std::string Subject;
    std::string SizeText;
    std::string FileName; // junk rows only
};

// The Delete command on the selected rows of account n: guards, confirmation (DeleteConfirm),
// junk rows removed from the junk store, server rows deleted with Safe Delete, errors
// reported as account errors, then a new check of the account and the list refreshed.
void DeleteRows(TEngine& engine, int n, const std::vector<TDeleteRow>& rows);

} // namespace qm
