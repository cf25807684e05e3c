// The check and account commands.
#include "uCliCheckReport.h"
#include "uCliCommands.h"
#include "uCliDebug.h"
#include "uCliDryRun.h"
#include "uCliExit.h"
#include "uCliSecret.h"
#include "uCliText.h"

#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace qm::cli {
namespace {

// Covers the same 0 to 3 range the --security options accept. Any other value prints as "?".
const char* SecurityText(int security) {
    switch (security) {
    case 0:
        return "no encryption";
    case 1:
        return "STARTTLS when offered";
    case 2:
        return "STARTTLS required";
    case 3:
        return "TLS";
    }
    return "?";
}

// Each message gets five flag characters: New, Viewed, priority, Spam and attachment. Important
// shows '!' before priority is looked at; otherwise a priority below 2 gives H, above 2 gives L,
// and exactly 2 gives '-'. For example, a new, important message with an attachment shows "N-!-@".
void PrintAccount(int n, const TAccountItem& account) {
    // A check stopped before its end leaves the status line as it was: empty in a new process.
    std::cout << n << ". " << VisibleText(account.Name) << ": "
              << (account.Status.empty() ? "the check did not finish" : VisibleText(account.Status))
              << "\n";
    PrintCheckSummary(std::cout, account.LastCheck, account.Status);
    for (const TMailItem& item : account.Mail) {
        std::string flags;
        flags += item.New ? 'N' : '-';
        flags += item.Viewed ? 'V' : '-';
        flags += item.Important ? '!' : item.Priority < 2 ? 'H' : item.Priority > 2 ? 'L' : '-';
        flags += item.Spam ? 'S' : '-';
        flags += item.Attachment ? '@' : '-';
        std::cout << "   " << item.MsgNum << " [" << flags << "] " << VisibleText(item.From);
        // The address is shown only when it adds something the display name does not already show.
        if (!item.FromAddress.empty() && item.FromAddress != item.From)
            std::cout << " <" << VisibleText(item.FromAddress) << ">";
        std::cout << " | " << VisibleText(item.Subject) << " | " << VisibleText(item.Date) << " | "
                  << item.Size << " KB\n";
    }
}

int CommandAccountList(TConfiguration& config) {
    for (int n = 1; n <= config.AccountCount(); ++n) {
        const TAccountItem& account = config.Account(config.IdAt(n));
        std::cout << n << ". " << account.Name << "  " << account.Login << "@" << account.Server
                  << ":" << account.Port << "  (" << SecurityText(account.Security) << ")"
                  << (account.Enabled ? "" : "  disabled") << "\n";
    }
    if (config.AccountCount() == 0) std::cout << "No accounts.\n";
    return 0;
}

// --trust-existing may stand anywhere and is removed first. What is left must be strict flag and
// value pairs, read two at a time.
int CommandAccountAdd(TEngine& engine, std::vector<std::string> args) {
    std::map<std::string, std::string> values;
    const bool trustExisting = std::erase(args, "--trust-existing") > 0;
    const std::set<std::string> known = {"--name",      "--server",       "--port",
                                         "--login",     "--security",     "--smtp-server",
                                         "--smtp-port", "--smtp-security"};
    for (size_t i = 0; i < args.size(); i += 2) {
        if (!known.count(args[i])) throw TUsageError("unknown option '" + args[i] + "'");
        if (i + 1 >= args.size()) throw TUsageError(args[i] + " needs a value");
        values[args[i]] = args[i + 1];
    }
    if (!values.count("--name")) throw TUsageError("--name is required");
    // operator[] inserts an empty value when the flag is absent, so a missing --server and an
    // empty one are refused alike.
    if (values["--server"].empty()) throw TUsageError("--server is required");
    // Before the password is asked for: a name in use gives a clear refusal at once.
    CheckNewAccountName(engine.Config, values["--name"]);
    // The defaults follow the security level. With no flags, security is 2 and port 110;
    // "--security 3" alone gives port 995. For SMTP, security 3 gives 465 and anything else 25.
    int security =
        values.count("--security") ? ParseNumber(values["--security"], "--security", 0, 3) : 2;
    int port = values.count("--port") ? ParseNumber(values["--port"], "--port", 1, 65535)
                                      : (security == 3 ? 995 : 110);
    int smtpSecurity = values.count("--smtp-security")
                           ? ParseNumber(values["--smtp-security"], "--smtp-security", 0, 3)
                           : 2;
    int smtpPort = values.count("--smtp-port")
                       ? ParseNumber(values["--smtp-port"], "--smtp-port", 1, 65535)
                       : (smtpSecurity == 3 ? 465 : 25);
    TAccountItem account = NewAccountDefaults();
    account.Name = values["--name"];
    account.Server = values["--server"];
    account.Port = port;
    // A missing --login becomes an empty login, through operator[].
    account.Login = values["--login"];
    account.Password = ReadSecret("Password: ");
    account.Security = security;
    account.SMTPServer = values["--smtp-server"];
    account.SMTPPort = smtpPort;
    account.SMTPSecurity = smtpSecurity;
    // kNoAccount asks for a new account; the number returned is where the account was placed.
    const int n = SaveAccountEdit(engine, kNoAccount, account);
    std::cout << "Added account " << n << ": " << account.Name << "\n";
    // Trusting the existing senders runs only after the account is saved, because it needs the
    // account's number.
    if (trustExisting) return TrustExistingSenders(engine, n);
    return 0;
}

} // namespace

// std::stoi throws on text that is not a number or does not fit an int, and that throw gets the
// same message as a range failure. The used == size test refuses trailing text such as "12x".
// Leading whitespace and a plus sign are accepted by stoi.
int ParseNumber(const std::string& text, const std::string& what, int low, int high) {
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size() && value >= low && value <= high) return value;
    } catch (const std::exception&) {
    }
    throw TUsageError(what + " must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not '" + text + "'");
}

int AccountArgument(const TConfiguration& config, const std::string& text) {
    // A leading "--" means an unknown flag stands where the number should be, and the error says
    // so.
    if (text.rfind("--", 0) == 0) throw TUsageError("unknown option '" + text + "'");
    // The upper bound of 1 << 30 (1073741824) only guards the parse; the real limit is the account
    // count, checked next.
    int n = ParseNumber(text, "the account number", 1, 1 << 30);
    if (n > config.AccountCount())
        throw TUsageError("there is no account " + std::to_string(n) + " (there are " +
                          std::to_string(config.AccountCount()) + ")");
    return n;
}

nlohmann::json MessageJson(const TMailItem& item) {
    return {{"msgNum", item.MsgNum},
            {"from", item.From},
            {"fromAddress", item.FromAddress},
            {"to", item.To},
            {"replyTo", item.ReplyTo},
            {"subject", item.Subject},
            {"date", item.Date},
            {"size", item.Size},
            {"priority", item.Priority},
            {"attachment", item.Attachment},
            {"new", item.New},
            {"viewed", item.Viewed},
            {"ignored", item.Ignored},
            {"important", item.Important},
            {"spam", item.Spam},
            {"protected", item.Protected},
            {"onAllowList", item.OnAllowList},
            {"msgID", item.MsgID},
            {"uid", item.UID}};
}

namespace {

// value as dump(2) writes it, each line after the first indented by indent more spaces.
void WriteIndented(std::ostream& out, const nlohmann::json& value, size_t indent) {
    // Non-ASCII text is written as is, and invalid UTF-8 is replaced instead of making dump throw.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string margin(indent, ' ');
    size_t start = 0;
    // After each newline the margin is written, so every line but the first is indented. For "{\n
    // \"a\": 1\n}" with indent 8, the last two lines gain 8 spaces each.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.write(text.data() + start, static_cast<std::streamsize>(end - start + 1)) << margin;
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

// The document of check --json, written as it is made: one message's object at a time,
// never the whole document in memory. Keys in the order a json object sorts them, so the
// text is what dumping the whole document with an indent of 2 gives.
void WriteCheckJson(std::ostream& out, const TConfiguration& config,
                    const std::vector<int>& checked) {
    out << "{\n  \"accounts\": [";
    bool firstAccount = true;
    for (int n : checked) {
        const TAccountItem& account = config.Account(config.IdAt(n));
        const nlohmann::json summary = CheckSummaryJson(account.LastCheck);
        out << (firstAccount ? "\n" : ",\n") << "    {";
        WriteJsonMembers(out, summary, "", "hasError", 6);
        out << "\n      \"hasError\": " << (account.HasError ? "true" : "false") << ",";
        WriteJsonMembers(out, summary, "hasError", "messages", 6);
        out << "\n      \"messages\": [";
        firstAccount = false;
        bool firstMessage = true;
        for (const TMailItem& item : account.Mail) {
            out << (firstMessage ? "\n" : ",\n") << "        ";
            WriteIndented(out, MessageJson(item), 8);
            firstMessage = false;
        }
        // An account with no messages gets "[]", as dump writes an empty array.
        out << (firstMessage ? "]" : "\n      ]") << ",\n      \"name\": ";
        // WriteIndented on a string writes it as a quoted and escaped JSON string.
        WriteIndented(out, account.Name, 0);
        out << ",\n      \"number\": " << n << ",\n      \"status\": ";
        WriteIndented(out, account.Status, 0);
        out << "\n    }";
    }
    out << (firstAccount ? "]" : "\n  ]") << "\n}\n";
}

} // namespace

int CommandCheck(TEngine& engine, const std::vector<std::string>& args) {
    // --dry-run anywhere hands every argument to the dry run; the other flags are then handled
    // there.
    if (std::find(args.begin(), args.end(), "--dry-run") != args.end())
        return CommandCheckDryRun(engine, args);
    bool json = false;
    bool yes = false;
    std::optional<int> only;
    for (const auto& arg : args) {
        if (arg == "--json")
            json = true;
        else if (arg == "--yes")
            yes = true;
        else if (!only)
            only = AccountArgument(engine.Config, arg);
        else
            throw TUsageError("unexpected argument '" + arg + "'");
    }
    std::vector<int> checked;
    TFirstCheckGate gate(engine, only, yes);
    // A single account is marked as checking around its own check. It is still listed when the
    // gate declines it and no check runs.
    if (only) {
        engine.Env.Host.ShowAccountState(*only, TAccountState::Checking);
        if (!gate.Declined(*only)) CheckAccount(engine, engine.Config.IdAt(*only), true);
        engine.Env.Host.ShowAccountState(*only, TAccountState::Normal);
        checked.push_back(*only);
    } else {
        CheckAll(engine);
        gate.Release();
        // After checking all accounts, only the enabled ones are reported.
        for (int n = 1; n <= engine.Config.AccountCount(); ++n)
            if (engine.Config.Account(engine.Config.IdAt(n)).Enabled) checked.push_back(n);
    }
    if (json) {
        WriteCheckJson(std::cout, engine.Config, checked);
    } else {
        for (int n : checked)
            PrintAccount(n, engine.Config.Account(engine.Config.IdAt(n)));
    }
    // Advice and the empty-list notice go to standard error, so the JSON on standard output stays
    // a single document.
    PrintConnectAdvice(engine.Config, checked, std::cerr);
    if (checked.empty()) std::cerr << "No enabled accounts to check.\n";
    return CheckExitStatus(engine.Config, checked);
}

int CommandAccount(TEngine& engine, const std::vector<std::string>& args) {
    if (args.empty()) throw TUsageError("account needs 'list' or 'add'");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // "list" followed by extra arguments does not match here. CommandAccountChange then returns -1
    // for it, and it ends in the usage error below.
    if (args[0] == "list" && rest.empty()) return CommandAccountList(engine.Config);
    if (args[0] == "add") return CommandAccountAdd(engine, rest);
    if (args[0] == "test") return CommandAccountTest(engine.Config, rest);
    if (int status = CommandAccountChange(engine, args[0], rest); status >= 0) return status;
    throw TUsageError("account needs 'list' or 'add'");
}

} // namespace qm::cli
