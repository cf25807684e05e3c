// The question before an account's first check, asked on a terminal only.
#include "uCliDebug.h"
#include "uCliDryRun.h"
#include "uCliSecret.h"
#include "uCliText.h"

#include "core/uRunState.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace qm::cli {
namespace {

// One answer line from standard input, at most 64 bytes of it kept; empty at end of input.
std::string ReadAnswer() {
    std::string answer;
    bool endOfInput = false;
    if (!ReadInputLine(answer, 64, &endOfInput)) return {}; // Ctrl-C: not confirmed
    if (endOfInput) std::cerr << "\n"; // the next line does not continue the question
    return answer;
}

bool IsYes(std::string answer) {
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    answer.erase(0, answer.find_first_not_of(" \t"));
    answer.erase(answer.find_last_not_of(" \t\r") + 1);
    return answer == "y" || answer == "yes";
}

} // namespace

TFirstCheckGate::TFirstCheckGate(TEngine& engine, std::optional<int> account, bool yes)
    : Engine_(engine) {
    // Without a terminal to answer on (cron, a pipe) the check runs as it always has.
    if (yes || !isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return;
    std::vector<int> accounts;
    if (account)
        accounts.push_back(*account);
    else
        for (int n = 1; n <= engine.Config.AccountCount(); ++n)
            if (engine.Config.Account(engine.Config.IdAt(n)).Enabled) accounts.push_back(n);
    for (int n : accounts) {
        const TAccountId id = engine.Config.IdAt(n);
        if (!NeverChecked(engine.Config, id)) continue;
        TAccountItem& item = engine.Config.Account(id);
        const std::string name =
            "account " + std::to_string(n) + " (" + VisibleText(item.Name) + ")";
        std::string reason;
        try {
            const TDryRunResult result = DryRunCheck(engine, id);
            if (result.Leaving() == 0) continue;
            std::cerr << "First check of " << name << ": " << LeavingSummary(result) << ". '"
                      << AdviceCommand() << " check --dry-run " << n
                      << "' lists them. Go ahead? [y/N] " << std::flush;
            if (IsYes(ReadAnswer())) continue;
            reason = "the first check was not confirmed (answer y, or give --yes)";
        } catch (const std::exception& error) {
            // What the check would do is unknown, so it does not start unasked.
            reason = std::string("what the first check would do could not be found out: ") +
                     error.what();
            std::cerr << "quillmarsh-cli: " << name << ": " << VisibleText(reason) << "\n";
        }
        item.Status = "Not checked: " + reason;
        item.HasError = true;
        Declined_.push_back(n);
        if (item.Enabled) {
            item.Enabled = false;
            Disabled_.push_back(item.Id);
        }
    }
}

TFirstCheckGate::~TFirstCheckGate() {
    Release();
}

bool TFirstCheckGate::Declined(int n) const {
    return std::find(Declined_.begin(), Declined_.end(), n) != Declined_.end();
}

void TFirstCheckGate::Release() {
    for (TAccountId id : Disabled_)
        if (TAccountItem* account = Engine_.Config.Accounts.Find(id)) account->Enabled = true;
    Disabled_.clear();
}

} // namespace qm::cli
