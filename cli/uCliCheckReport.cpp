// The counts and failures of a check for the terminal and for JSON, and check's exit status.
#include "uCliCheckReport.h"
#include "uCliExit.h"
#include "uCliText.h"

#include <string>

namespace qm::cli {
namespace {

// Joins count and the singular or plural phrase, chosen only by count == 1: Counted(1, "challenge
// sent", "challenges sent") gives "1 challenge sent", while zero and every other count take the
// plural.
std::string Counted(int32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

void PrintCheckSummary(std::ostream& out, const TCheckSummary& summary, const std::string& status) {
    std::string counts;
    // Appends text to the comma-separated counts only for a nonzero count, so a summary of all
    // zeros leaves counts empty and the counts line is not printed.
    auto add = [&](int32_t count, const std::string& text) {
        if (count == 0) return;
        counts += (counts.empty() ? "" : ", ") + text;
    };
    add(summary.Junked, std::to_string(summary.Junked) + " junked");
    add(summary.DeletedAsBlocked, std::to_string(summary.DeletedAsBlocked) + " deleted as blocked");
    add(summary.DeletedByRule, std::to_string(summary.DeletedByRule) + " deleted by a rule");
    add(summary.ChallengesSent,
        Counted(summary.ChallengesSent, "challenge sent", "challenges sent"));
    // After a sent count the noun is already given, so 2 sent and 1 not sent read "2 challenges
    // sent, 1 not sent"; with none sent, the full phrase "1 challenge not sent" stands alone.
    add(summary.ChallengesNotSent,
        summary.ChallengesSent > 0
            ? std::to_string(summary.ChallengesNotSent) + " not sent"
            : Counted(summary.ChallengesNotSent, "challenge not sent", "challenges not sent"));
    if (!counts.empty()) out << "   " << counts << "\n";
    for (const TFailedChallenge& failure : summary.ChallengesFailed)
        out << "   challenge to " << VisibleText(failure.To)
            << " not sent: " << VisibleText(failure.Reason) << "\n";
    // Failures counted in ChallengesNotSent that have no entry in ChallengesFailed are summed into
    // one line: 5 not sent with 2 listed prints "and 3 more challenges not sent"; a difference of
    // zero or less prints nothing.
    if (const auto unlisted =
            summary.ChallengesNotSent - static_cast<int32_t>(summary.ChallengesFailed.size());
        unlisted > 0)
        out << "   and " << Counted(unlisted, "more challenge", "more challenges") << " not sent\n";
    // The status line names the reason already when it is the account's error.
    if (!summary.JunkStoreError.empty() && status.find(summary.JunkStoreError) == std::string::npos)
        out << "   junk store not written: " << VisibleText(summary.JunkStoreError)
            << "; the messages stay on the server\n";
}

// An empty JunkStoreError becomes JSON null rather than an empty string; each failure keeps its
// Permanent flag so a reader can tell refused challenges from ones a later try may send.
nlohmann::json CheckSummaryJson(const TCheckSummary& summary) {
    nlohmann::json failed = nlohmann::json::array();
    for (const TFailedChallenge& failure : summary.ChallengesFailed)
        failed.push_back(
            {{"permanent", failure.Permanent}, {"reason", failure.Reason}, {"to", failure.To}});
    return {{"challengesFailed", failed},
            {"challengesSent", summary.ChallengesSent},
            {"deletedAsBlocked", summary.DeletedAsBlocked},
            {"deletedByRule", summary.DeletedByRule},
            {"junkStoreError", summary.JunkStoreError.empty()
                                   ? nlohmann::json(nullptr)
                                   : nlohmann::json(summary.JunkStoreError)},
            {"junked", summary.Junked}};
}

void WriteJsonMembers(std::ostream& out, const nlohmann::json& object, std::string_view first,
                      std::string_view last, size_t indent) {
    const std::string margin(indent, ' ');
    // object.items() yields keys in sorted order, so the range from first to last picks out a
    // contiguous run of members; a key equal to last is left out.
    for (const auto& [key, value] : object.items()) {
        if (key < first || key >= last) continue;
        // Invalid UTF-8 in a value is replaced rather than thrown, and ensure_ascii is off, so
        // other text is written as it is.
        std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        // Moves each line after the first right by indent spaces, and the search resumes past the
        // inserted margin. With indent 4, an object dumped over three lines has its second and
        // third lines shifted by 4.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 1 + indent)
            text.insert(at + 1, margin);
        // The key goes through json to be quoted and escaped; the trailing comma expects the
        // caller to write another member after the last one.
        out << "\n" << margin << nlohmann::json(key).dump() << ": " << text << ",";
    }
}

int CheckExitStatus(const TConfiguration& config, const std::vector<int>& checked) {
    bool later = false;     // a later check may go through
    bool permanent = false; // a challenge the server refused for good
    bool login = false;     // a refused login: no later try passes without the user
    for (int n : checked) {
        const TAccountItem& account = config.Account(config.IdAt(n));
        const TCheckSummary& summary = account.LastCheck;
        // A refused login outranks every other outcome of every account checked.
        if (account.HasError && account.ConnectProblem == TConnectProblem::LoginRefused)
            login = true;
        // An account that ended in error before its check completed may pass on a later run.
        if (account.HasError && !summary.Completed) later = true;
        if (!summary.JunkStoreError.empty()) later = true;
        for (const TFailedChallenge& failure : summary.ChallengesFailed)
            (failure.Permanent ? permanent : later) = true;
        // Failures beyond the listed ones are not known to be permanent.
        if (summary.ChallengesNotSent > static_cast<int32_t>(summary.ChallengesFailed.size()))
            later = true;
    }
    // Precedence is login, then later, then permanent: one account with a challenge refused for
    // good and another with an unwritten junk store give kExitTempFail.
    return login ? kExitNoPerm : later ? kExitTempFail : permanent ? kExitUnavailable : kExitOk;
}

} // namespace qm::cli
