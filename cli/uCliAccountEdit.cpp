// The commands that change an account after it was added: edit, password, remove and move.
#include "TCliHost.h"
#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliSecret.h"

#include "config/uAccountEdit.h"
#include "config/uAccountStore.h"
#include "config/uColorText.h"
#include "core/uTls.h"
#include "filtering/uAccountRules.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <unistd.h>

namespace qm::cli {
namespace {

void CheckOneLine(const std::string& value, const std::string& what) {
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw TUsageError(what + " must be one line without control characters");
}

// args[0] is the account number and the rest are flag and value pairs; only --smtp-password-stdin
// takes no value. A flag given twice keeps its last value. The number is checked before the
// running check is refused, so a bad number is reported first.
int CommandAccountEdit(TEngine& engine, const std::vector<std::string>& args) {
    if (args.empty()) throw TUsageError("account edit needs an account number");
    const int n = AccountArgument(engine.Config, args[0]);
    const TAccountId id = engine.Config.IdAt(n);
    engine.Env.Run.RefuseWhileRunning("change an account");
    const std::set<std::string> withValue = {
        "--name",        "--server",    "--port",          "--login",     "--security",
        "--smtp-server", "--smtp-port", "--smtp-security", "--smtp-auth", "--smtp-login",
        "--cert-pin",    "--enabled",   "--interval",      "--colour",    "--smtp-cert-pin"};
    std::map<std::string, std::string> values;
    bool smtpPassword = false;
    // The loop starts after the account number, and ++i consumes the value, so whatever follows a
    // flag is its value even if it looks like a flag: "--name --port" names the account "--port".
    // For example, "edit 2 --port 995 --smtp-password-stdin" gives values {--port: 995} and
    // smtpPassword true.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--smtp-password-stdin") {
            smtpPassword = true;
            continue;
        }
        if (!withValue.count(args[i])) throw TUsageError("unknown option '" + args[i] + "'");
        if (i + 1 >= args.size()) throw TUsageError(args[i] + " needs a value");
        values[args[i]] = args[i + 1];
        ++i;
    }
    if (values.empty() && !smtpPassword) throw TUsageError("account edit: nothing to change");

    // Every value is checked before anything changes, so a refusal leaves the account whole.
    TAccountItem changed = EditableSettings(engine.Config.Account(id));
    // ParseNumber throws a TUsageError for text outside low..high, so a field is never set to an
    // out-of-range number.
    auto number = [&](const char* flag, int low, int high, int32_t& field) {
        if (values.count(flag)) field = ParseNumber(values[flag], flag, low, high);
    };
    auto text = [&](const char* flag, std::string& field) {
        if (!values.count(flag)) return;
        CheckOneLine(values[flag], flag);
        field = values[flag];
    };
    text("--server", changed.Server);
    text("--login", changed.Login);
    text("--smtp-server", changed.SMTPServer);
    text("--smtp-login", changed.SMTPLogin);
    number("--port", 1, 65535, changed.Port);
    number("--security", 0, 3, changed.Security);
    number("--smtp-port", 1, 65535, changed.SMTPPort);
    number("--smtp-security", 0, 3, changed.SMTPSecurity);
    // 0 none, 1 the mail server's login, 2 a login of its own (--smtp-login).
    number("--smtp-auth", 0, 2, changed.SMTPAuth);
    number("--interval", 0, 999, changed.Interval);
    // Only 0 or 1 is taken; 1 enables the account and 0 disables it.
    if (values.count("--enabled"))
        changed.Enabled = ParseNumber(values["--enabled"], "--enabled", 0, 1) == 1;
    // An empty pin removes it.
    auto certPin = [&](const std::string& flag, std::string& field) {
        if (!values.count(flag)) return;
        const std::string& pin = values[flag];
        field = pin.empty() ? std::string() : NormalizeCertPin(pin);
        if (!pin.empty() && field.empty())
            throw TUsageError(flag +
                              " takes a SHA-256 fingerprint: 64 hexadecimal digits, "
                              "colons allowed, not '" +
                              pin + "'");
    };
    certPin("--cert-pin", changed.CertPin);
    certPin("--smtp-cert-pin", changed.SMTPCertPin);
    if (values.count("--colour")) {
        const std::string& colour = values["--colour"];
        // Two different fallbacks tell a colour that was read from one that was not.
        const uint32_t value = TextToColor(colour, 1);
        // If the text is read as a colour, both calls give the same value. If it is not, each call
        // gives its own fallback (1 and 2), and the values differ.
        if (value != TextToColor(colour, 2))
            throw TUsageError("--colour takes a colour name such as clRed or $00BBGGRR, not '" +
                              colour + "'");
        changed.Color = ColorToText(value);
    }
    // Before the password is asked for: a refused name gives a clear refusal at once.
    if (values.count("--name") && values["--name"] != changed.Name) {
        CheckNewAccountName(engine.Config, values["--name"], id);
        changed.Name = values["--name"];
    }
    // The prompt comes after every other check, so a bad flag never asks for a secret.
    if (smtpPassword) changed.SMTPPassword = ReadSecret("SMTP password: ");

    // SaveAccountEdit throws on refusal, and its returned number is not used here. The printed
    // name is read back from the configuration after the save.
    SaveAccountEdit(engine, id, changed);
    std::cout << "Changed account " << n << ": " << engine.Config.Account(id).Name << "\n";
    return 0;
}

// Only the password is replaced; every other setting is written back as EditableSettings gave it.
int CommandAccountPassword(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() != 1) throw TUsageError("account password takes an account number");
    const int n = AccountArgument(engine.Config, args[0]);
    const TAccountId id = engine.Config.IdAt(n);
    engine.Env.Run.RefuseWhileRunning("change an account");
    TAccountItem changed = EditableSettings(engine.Config.Account(id));
    changed.Password = ReadSecret("Password: ");
    SaveAccountEdit(engine, id, changed);
    std::cout << "Changed the password of account " << n << ": " << engine.Config.Account(id).Name
              << "\n";
    return 0;
}

// --yes may stand anywhere; exactly one other argument, the account number, must remain.
int CommandAccountRemove(TFilterData& filter, const std::vector<std::string>& args) {
    bool yes = false;
    std::vector<std::string> rest;
    for (const auto& arg : args) {
        if (arg == "--yes")
            yes = true;
        else
            rest.push_back(arg);
    }
    if (rest.size() != 1) throw TUsageError("account remove takes an account number");
    const int n = AccountArgument(filter.Config, rest[0]);
    const TAccountId id = filter.Config.IdAt(n);
    filter.Env.Run.RefuseWhileRunning("delete an account");
    const std::string name = filter.Config.Account(id).Name;
    if (!yes) {
        // With no terminal on standard input there is no one to answer, so the command refuses
        // rather than reading an answer from a pipe.
        if (isatty(STDIN_FILENO) == 0)
            throw TUsageError("account remove asks first; without a terminal, give --yes");
        std::cerr << "Remove account " << n << " (" << name << ")? [y/N] " << std::flush;
        std::string answer;
        // A failed read, such as end of input, counts as a cancel and is thrown as TInterrupted.
        // The 16 is passed to ReadInputLine as its limit.
        if (!ReadInputLine(answer, 16)) throw TInterrupted("cancelled; nothing was removed");
        // Strips a trailing carriage return, so "y\r" from a CRLF line still counts as yes.
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::cout << "Nothing removed.\n";
            return kExitTempFail; // not confirmed, as a first check that is not
        }
    }
    // The removal also renumbers the rules, as the call's name says.
    DeleteAccountAndRenumberRules(filter, id);
    std::cout << "Removed account " << n << ": " << name << "\n";
    return 0;
}

// The id is taken before the move, so the name printed afterwards is that of the moved account.
// The target must be an existing position from 1 to the account count.
int CommandAccountMove(TFilterData& filter, const std::vector<std::string>& args) {
    if (args.size() != 2) throw TUsageError("account move takes two account numbers: N M");
    const TAccountId id = filter.Config.IdAt(AccountArgument(filter.Config, args[0]));
    const int to = AccountArgument(filter.Config, args[1]);
    MoveAccountAndRenumberRules(filter, id, to);
    std::cout << "Moved account " << filter.Config.Account(id).Name << " to " << to << "\n";
    return 0;
}

} // namespace

// An empty refusal text means the name is accepted. Any other text is thrown as bad input.
void CheckNewAccountName(const TConfiguration& config, const std::string& name, TAccountId except) {
    if (std::string refusal = AccountNameRefusal(config, name, except); !refusal.empty())
        throw TUsageError(refusal);
}

// Returns the saved account's 1-based number. It does so for a new account (kNoAccount) as well as
// for an edited one.
int SaveAccountEdit(TEngine& engine, TAccountId id, const TAccountItem& edited) {
    const TAccountEditOutcome outcome = ApplyAccountEdit(engine.Config, id, edited);
    if (outcome.Saved()) return engine.Config.NumberOf(outcome.Account);
    // What the engine threw keeps its exit status; a refused value is bad input.
    if (outcome.Error) std::rethrow_exception(outcome.Error);
    throw TUsageError(outcome.Message);
}

// Returns -1 for a subcommand it does not know, which lets CommandAccount throw its own usage
// error.
int CommandAccountChange(TEngine& engine, const std::string& command,
                         const std::vector<std::string>& args) {
    if (command == "edit") return CommandAccountEdit(engine, args);
    if (command == "password") return CommandAccountPassword(engine, args);
    if (command == "remove") return CommandAccountRemove(engine.Filter, args);
    if (command == "move") return CommandAccountMove(engine.Filter, args);
    return -1;
}

} // namespace qm::cli
