// The commands of quillmarsh-cli, one function each, and what they share.
#pragma once

#include "checking/uEngine.h"

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace qm::cli {

// Bad arguments: the program prints the message and how to get help, and exits with 64.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Input data that is wrong (a broken file, an entry that is not there): exit status 65.
struct TDataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws TUsageError, with the engine's reason, when name cannot be the new name of account
// except (kNoAccount: a new account).
void CheckNewAccountName(const TConfiguration& config, const std::string& name,
                         TAccountId except = kNoAccount);
// Saves edited as the account (kNoAccount: a new account) and returns its number. Throws
// TUsageError for a refused value, and what the engine threw when the account could not be saved.
int SaveAccountEdit(TEngine& engine, TAccountId id, const TAccountItem& edited);
int ParseNumber(const std::string& text, const std::string& what, int low, int high);
// The account number argument, checked against the accounts held.
int AccountArgument(const TConfiguration& config, const std::string& text);
nlohmann::json MessageJson(const TMailItem& item);

int CommandCheck(TEngine& engine, const std::vector<std::string>& args);
int CommandAccount(TEngine& engine, const std::vector<std::string>& args);
int CommandLists(TFilterData& filter, const std::vector<std::string>& args);
int CommandJunk(TEngine& engine, const std::vector<std::string>& args);
int CommandAutorespond(TFilterData& filter, const std::vector<std::string>& args);
int CommandRules(TEngine& engine, const std::vector<std::string>& args);
int CommandDelete(TEngine& engine, const std::vector<std::string>& args);
int CommandDeleteSpam(TEngine& engine, const std::vector<std::string>& args);
int CommandRun(TEngine& engine, const std::vector<std::string>& args);
int CommandPreview(TEngine& engine, const std::vector<std::string>& args);
int CommandSavePart(TEngine& engine, const std::vector<std::string>& args);
// account edit, password, remove and move; -1 when command is none of them.
int CommandAccountChange(TEngine& engine, const std::string& command,
                         const std::vector<std::string>& args);
int CommandOptions(TConfiguration& config, const std::vector<std::string>& args);
// lists import allow|block FILE.
int CommandListsImport(TFilterData& filter, const std::vector<std::string>& args);
// account test N.
int CommandAccountTest(TConfiguration& config, const std::vector<std::string>& args);
// rules remove N and rules move N M; -1 when args are neither.
int CommandRulesOrder(TFilterData& filter, const std::vector<std::string>& args);

} // namespace qm::cli
