// What one check of an account did: the messages it junked and deleted, the challenges it
// sent and those it could not send, and a junk store it could not write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// A challenge that did not go out. Permanent when the outgoing server refused it for good
// (a 5xx reply, RFC 5321 section 4.2.1): trying again will not help.
struct TFailedChallenge {
    std::string To;
    std::string Reason;
    bool Permanent = false;
};

struct TCheckSummary {
    // Failures kept with their recipient and reason; beyond them only counted, so that a
    // check of a large mailbox with no outgoing server keeps no list of every sender.
    static constexpr size_t kListedFailures = 1000;

    int32_t Junked = 0;           // moved to the junk store to leave the server
    int32_t DeletedAsBlocked = 0; // deleted because the sender is on the block list
    int32_t DeletedByRule = 0;    // deleted by a Delete rule
    int32_t ChallengesSent = 0;
    int32_t ChallengesNotSent = 0;                  // all of them, listed or not
    std::vector<TFailedChallenge> ChallengesFailed; // the first kListedFailures
    std::string JunkStoreError;                     // why junked messages had to stay on the server
    // The check went through without an error of its own (connection, retrieval, deletion);
    // failed challenges and the junk store do not count here.
    bool Completed = false;

    void AddFailedChallenge(TFailedChallenge failure) {
        ++ChallengesNotSent;
        if (ChallengesFailed.size() < kListedFailures)
            ChallengesFailed.push_back(std::move(failure));
    }
    // Adds what another check (the re-check inside this one) did; Completed stays.
    void Add(const TCheckSummary& other) {
        Junked += other.Junked;
        DeletedAsBlocked += other.DeletedAsBlocked;
        DeletedByRule += other.DeletedByRule;
        ChallengesSent += other.ChallengesSent;
        ChallengesNotSent +=
            other.ChallengesNotSent - static_cast<int32_t>(other.ChallengesFailed.size());
        for (const TFailedChallenge& failure : other.ChallengesFailed)
            AddFailedChallenge(failure);
        if (!other.JunkStoreError.empty()) JunkStoreError = other.JunkStoreError;
    }
};

} // namespace qm
