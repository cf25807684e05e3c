// The challenges of one storing of junk: planned before the copies are fetched, handed to
// the sending as each copy is durable, and settled on the list of unsent challenges at the end.
#pragma once

#include "filtering/uAutorespond.h"
#include "filtering/uChallengeRecord.h"
#include "filtering/uCheckRun.h"
#include "filtering/uJunkRecord.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// The challenges of one storing of junk: planned before the copies are fetched, sent while
// they are, and settled once both are done. Each queued challenge answers either a message
// of this check (its position in the pending junk) or one an earlier check left unsent.
struct TChallengePlan {
    static constexpr size_t kRetry = static_cast<size_t>(-1);

    bool Once = false; // a challenge interval is set: one challenge per address in it
    int64_t Now = 0;
    int32_t RetryHours = 24;
    TChallengeRecord Challenged; // the addresses challenged within the interval
    bool ChallengedChanged = false;
    TUnsentChallenges Unsent; // planned and not yet sent, as on disk once saved
    bool UnsentChanged = false;
    std::vector<TQueuedChallenge> Queue;
    std::vector<TPendingJunk> For; // the junk each queued challenge answers (without its text)
    // Where that junk is in the pending junk, ascending; kRetry for one planned earlier.
    std::vector<size_t> Position;
    // Challenges of this check's junk that failed before they could be handed over (no
    // outgoing server, a time-out earlier in the check): their positions and recipients.
    std::vector<std::pair<size_t, TPendingJunk>> FailedEarly;
    std::vector<char> Stored; // by position: the copy is durable
    // The sending: the challenges handed to it (positions in Queue), in order.
    std::vector<size_t> Handed;
    std::vector<TQueuedChallenge> HandedQueue;
    bool Started = false;
};

// Queues the challenges the pending junk is owed, after those left unsent by earlier checks.
// With a challenge interval an address gets at most one challenge per check, and none when
// the record says it was challenged within the interval; its mail is junked all the same.
// What the events pumped while planning throw is kept in pumped.
TChallengePlan PlanChallenges(TCheckRun& run, const std::vector<TPendingJunk>& pending,
                              std::exception_ptr& pumped);

// Hands the challenges left unsent by earlier checks to the sending: their copies are
// durable and they are on the list of unsent challenges already.
void HandRetries(TCheckRun& run, TChallengePlan& plan);

// Hands the challenges of the junk at these positions, whose copies are now durable, to the
// sending, once the records name them planned: the record of junked messages and the
// interval's record say the sender was challenged, and the list of unsent challenges holds
// them until the server accepted them. A check killed while sending thus sends no second
// challenge for a message and the next check sends what was not sent. A challenge whose
// copy could not be stored does not go out.
void HandChallenges(TCheckRun& run, TChallengePlan& plan, const std::vector<size_t>& positions,
                    TJunkRecord& onRecord);

// Waits for the challenges that went out and settles the list of unsent challenges: one the
// server accepted or refused for good leaves it, one that met a temporary failure counts a
// try, and one of this check that failed before it could be handed over joins it.
void SettleChallenges(TCheckRun& run, TChallengePlan& plan);

} // namespace qm
