// The delete, delete-spam and run commands.
#include "uCliCommands.h"

#include "TCliTimers.h"
#include "checking/uCheckCycle.h"
#include "config/uProfileState.h"
#include "review/uDeleting.h"
#include "uCliExit.h"
#include "uCliText.h"

#include <iostream>

namespace qm::cli {
namespace {

void PrintStatus(const TAccountItem& account) {
    std::cout << VisibleText(account.Name) << ": " << VisibleText(account.Status) << "\n";
}

} // namespace

int CommandDelete(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() != 3) throw TUsageError("delete takes: N MSGNUM EXPECTED-UID");
    const TAccountId id = engine.Config.IdAt(AccountArgument(engine.Config, args[0]));
    int32_t msgNum = ParseNumber(args[1], "the message number", 1, 1 << 30);
    bool deleted = DeleteOneMessage(engine, id, msgNum, args[2]);
    PrintStatus(engine.Config.Account(id));
    // Not deleted: the server no longer gives that message the expected identifier.
    return deleted ? kExitOk : kExitData;
}

int CommandDeleteSpam(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() != 1) throw TUsageError("delete-spam takes: N");
    const TAccountId id = engine.Config.IdAt(AccountArgument(engine.Config, args[0]));
    // The check and the deletion of what it marked go together: no other process between.
    const auto profile = HoldProfile(engine.Config);
    // Which messages are spam is known only after a check: the block list with BlackListSpam
    // and the Spam rules mark them.
    if (CheckAccount(engine, id, true).Failed()) {
        PrintStatus(engine.Config.Account(id));
        return engine.Config.Account(id).ConnectProblem == TConnectProblem::LoginRefused
                   ? kExitNoPerm
                   : kExitTempFail;
    }
    DeleteSpam(engine, id, /*confirm=*/false);
    PrintStatus(engine.Config.Account(id));
    return engine.Config.Account(id).HasError ? kExitTempFail : kExitOk;
}

int CommandRun(TEngine& engine, const std::vector<std::string>& args) {
    if (!args.empty()) throw TUsageError("run takes no arguments");
    TCliTimers timers;
    return RunHeadless(engine, timers);
}

} // namespace qm::cli
