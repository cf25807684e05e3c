// check --dry-run: what a check would do with each message, in words or as a JSON document.
#include "uCliDryRun.h"

#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "core/uErrors.h"
#include "core/uRunState.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

namespace qm::cli {
namespace {

// The names written as the "fate" of each message in the JSON document.
const char* FateName(TDryRunFate fate) {
    switch (fate) {
    case TDryRunFate::Held:
        return "held";
    case TDryRunFate::Kept:
        return "kept";
    case TDryRunFate::Allowed:
        return "allowed";
    case TDryRunFate::Junked:
        return "junked";
    case TDryRunFate::Deleted:
        return "deleted";
    }
    // Fallback for a value outside the enumerators.
    return "kept";
}

std::string RuleText(const std::string& rule) {
    // BlackList is the name the actions carry for the block list; any other name is a rule's,
    // quoted with its control characters made visible.
    return rule == "BlackList" ? "the block list" : "rule '" + VisibleText(rule) + "'";
}

// What happens to the message, as one phrase.
std::string FateText(const TDryRunMessage& message) {
    switch (message.Fate) {
    case TDryRunFate::Held:
        return "stays (held since the last check, not filtered again)";
    case TDryRunFate::Allowed:
        return message.ChallengeReply
                   ? "allowed: a challenge reply, its sender goes on the allow list"
                   : "allowed: the sender is on the allow list";
    case TDryRunFate::Junked:
        // A junked message without a challenge gets the reason held in NoChallenge after the
        // colon.
        return message.Challenged ? "junked and challenged"
                                  : "junked without a challenge: " + message.NoChallenge;
    case TDryRunFate::Deleted:
        // The first DELETE action names what deleted the message; when there is none, the plain
        // word is used.
        for (const TRuleLogLine& action : message.Actions)
            if (action.Action == "DELETE")
                return action.RuleName == "BlackList" ? "deleted as blocked (the block list)"
                                                      : "deleted by " + RuleText(action.RuleName);
        return "deleted";
    case TDryRunFate::Kept:
        break;
    }
    // Kept messages fall out of the switch; the reason no challenge was sent is added when there
    // is one.
    if (!message.NoChallenge.empty()) return "kept: " + message.NoChallenge;
    return "kept";
}

// The marks and actions besides the fate, each with the rule that set it.
std::string MarksText(const TDryRunMessage& message) {
    std::string text;
    auto add = [&](const std::string& phrase) { text += (text.empty() ? "" : "; ") + phrase; };
    // DELETE and any action not named here add nothing: the fate already tells of a deletion.
    for (const TRuleLogLine& action : message.Actions) {
        const std::string by = RuleText(action.RuleName);
        if (action.Action == "PROTECT")
            add("protected by " + by);
        else if (action.Action == "SPAM")
            add(action.RuleName == "BlackList" ? "marked as spam and ignored by the block list"
                                               : "marked as spam by " + by);
        else if (action.Action == "IMPORTANT")
            add("marked important by " + by);
        else if (action.Action == "IGNORE")
            add("ignored by " + by);
        else if (action.Action == "EXE")
            add("starts the program of " + by);
        else if (action.Action == "WAV")
            add("plays the sound of " + by);
    }
    return text;
}

void PrintPlain(int n, const TAccountItem& account, const TDryRunResult& result) {
    // Held messages stay on the server but are not filtered again, so they are subtracted: 10
    // messages with 3 held read "a check would filter 7 of them".
    std::cout << n << ". " << VisibleText(account.Name) << ": " << result.Messages.size()
              << " message(s) on the server; a check would filter "
              << result.Messages.size() - result.Count(TDryRunFate::Held) << " of them\n";
    for (const TDryRunMessage& message : result.Messages) {
        std::cout << "   " << message.MsgNum << "  ";
        // A message not read is one the dry run did not reach; it gets no sender, subject or fate.
        if (!message.Read) {
            std::cout << "not read: the check would end before it\n";
            continue;
        }
        std::cout << (message.From.empty() ? "(no sender)" : VisibleText(message.From));
        // The address is shown in angle brackets only when it is not the same text as From.
        if (!message.FromAddress.empty() && message.FromAddress != message.From)
            std::cout << " <" << VisibleText(message.FromAddress) << ">";
        std::cout << " | " << VisibleText(message.Subject) << "\n      " << FateText(message);
        if (const std::string marks = MarksText(message); !marks.empty())
            std::cout << "; " << marks;
        std::cout << "\n";
    }
    // The dry run's own error, shown after the messages that were reached before it.
    if (!result.Error.empty())
        std::cout << "   The check would end early: " << VisibleText(result.Error) << "\n";
    std::cout << "   " << LeavingSummary(result) << "\n";
}

nlohmann::json DryRunMessageJson(const TDryRunMessage& message) {
    nlohmann::json actions = nlohmann::json::array();
    for (const TRuleLogLine& action : message.Actions)
        actions.push_back({{"action", action.Action}, {"rule", action.RuleName}});
    // leavesServer is true exactly for the junked and deleted fates; the flags are written as
    // separate booleans beside the actions that set them.
    return {{"msgNum", message.MsgNum},
            {"read", message.Read},
            {"uid", message.Uid},
            {"from", message.From},
            {"fromAddress", message.FromAddress},
            {"subject", message.Subject},
            {"fate", FateName(message.Fate)},
            {"leavesServer",
             message.Fate == TDryRunFate::Junked || message.Fate == TDryRunFate::Deleted},
            {"challenged", message.Challenged},
            {"noChallenge", message.NoChallenge},
            {"challengeReply", message.ChallengeReply},
            {"onAllowList", message.Flags.OnAllowList},
            {"protected", message.Flags.Protected},
            {"ignored", message.Flags.Ignored},
            {"important", message.Flags.Important},
            {"spam", message.Flags.Spam},
            {"actions", actions}};
}

nlohmann::json SummaryJson(const TDryRunResult& result) {
    // The counts over all messages read, with challenged from ChallengeCount and leavingServer
    // from Leaving.
    return {{"messages", result.Messages.size()},
            {"held", result.Count(TDryRunFate::Held)},
            {"kept", result.Count(TDryRunFate::Kept)},
            {"allowed", result.Count(TDryRunFate::Allowed)},
            {"junked", result.Count(TDryRunFate::Junked)},
            {"challenged", result.ChallengeCount()},
            {"deleted", result.Count(TDryRunFate::Deleted)},
            {"leavingServer", result.Leaving()}};
}

// One account's object, its messages written one at a time: a mailbox of many thousand
// messages is never held as one document.
void WriteAccountJson(std::ostream& out, int n, const TAccountItem& account,
                      const TDryRunResult* result, const std::string& error) {
    // A compact dump with invalid UTF-8 replaced, so one bad subject cannot stop the document part
    // way.
    const auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // The caught exception's message wins; without one, the error the dry run itself reported,
    // which may be empty.
    out << "    {\"number\": " << n << ", \"name\": " << dump(account.Name)
        << ", \"error\": " << dump(result && error.empty() ? result->Error : error);
    // Without a result, as after a connection error, the object has only number, name and error.
    if (result) {
        out << ", \"quick\": " << (result->Quick ? "true" : "false")
            << ", \"summary\": " << dump(SummaryJson(*result)) << ",\n     \"messages\": [";
        bool first = true;
        for (const TDryRunMessage& message : result->Messages) {
            out << (first ? "\n" : ",\n") << "      " << dump(DryRunMessageJson(message));
            first = false;
        }
        // An account without messages gets [] on the same line; otherwise the closing bracket sits
        // on its own line.
        out << (first ? "]" : "\n     ]");
    }
    out << "}";
}

} // namespace

std::string LeavingSummary(const TDryRunResult& result) {
    const size_t junked = result.Count(TDryRunFate::Junked);
    const size_t challenged = result.ChallengeCount();
    const size_t deleted = result.Count(TDryRunFate::Deleted);
    std::string text = std::to_string(result.Leaving()) + " of " +
                       std::to_string(result.Messages.size()) +
                       " message(s) would leave the server";
    std::string parts;
    // With 4 junked, challenged 4 reads "4 junked and challenged", 0 reads "4 junked without a
    // challenge" and 1 reads "4 junked, 1 challenged".
    if (junked > 0)
        parts += std::to_string(junked) +
                 (challenged == junked ? " junked and challenged"
                  : challenged == 0    ? " junked without a challenge"
                                       : " junked, " + std::to_string(challenged) + " challenged");
    if (deleted > 0)
        parts += (parts.empty() ? "" : ", ") + std::to_string(deleted) + " deleted as blocked";
    // The parenthesis is added only when something is junked or deleted.
    return parts.empty() ? text : text + " (" + parts + ")";
}

int CommandCheckDryRun(TEngine& engine, const std::vector<std::string>& args) {
    bool json = false;
    std::optional<int> only;
    // --dry-run and --yes reach here among the arguments and are skipped; the first other word is
    // the account number, and a second one is a usage error.
    for (const auto& arg : args) {
        if (arg == "--json")
            json = true;
        else if (arg == "--dry-run" || arg == "--yes")
            continue;
        else if (!only)
            only = AccountArgument(engine.Config, arg);
        else
            throw TUsageError("unexpected argument '" + arg + "'");
    }
    std::vector<int> accounts;
    // Without a number, only enabled accounts are checked; a number given is checked whether its
    // account is enabled or not.
    if (only)
        accounts.push_back(*only);
    else
        for (int n = 1; n <= engine.Config.AccountCount(); ++n)
            if (engine.Config.Account(engine.Config.IdAt(n)).Enabled) accounts.push_back(n);
    // An empty list still produces a JSON document, with an empty accounts array.
    if (accounts.empty()) std::cerr << "No enabled accounts to check.\n";

    bool failed = false;
    // The document is streamed: its opening here, each account's object as soon as it is done, and
    // its closing after the loop.
    if (json) std::cout << "{\n  \"dryRun\": true,\n  \"accounts\": [";
    bool first = true;
    for (int n : accounts) {
        const TAccountId id = engine.Config.IdAt(n);
        const TAccountItem& account = engine.Config.Account(id);
        std::optional<TDryRunResult> result;
        std::string error;
        // Only network and busy errors are caught and recorded for the account; any other
        // exception ends the command.
        try {
            result = DryRunCheck(engine, id);
        } catch (const ENetworkError& failure) {
            error = failure.what();
        } catch (const EBusy& failure) {
            error = failure.what();
        }
        // Any error, caught here or reported by the dry run, makes the exit status kExitTempFail
        // once every account has been tried.
        failed = failed || !error.empty() || (result && !result->Error.empty());
        if (json) {
            std::cout << (first ? "\n" : ",\n");
            WriteAccountJson(std::cout, n, account, result ? &*result : nullptr, error);
        } else if (result) {
            PrintPlain(n, account, *result);
        } else {
            // Plain output for an account whose dry run threw: its number, name and the caught
            // message.
            std::cout << n << ". " << VisibleText(account.Name)
                      << ": Connection Error: " << VisibleText(error) << "\n";
        }
        first = false;
    }
    // In plain output the closing sentence is printed only when some account was tried.
    if (json)
        std::cout << (first ? "]" : "\n  ]") << "\n}\n";
    else if (!accounts.empty())
        std::cout << "Nothing was changed: this was a dry run.\n";
    return failed ? kExitTempFail : kExitOk;
}

} // namespace qm::cli
