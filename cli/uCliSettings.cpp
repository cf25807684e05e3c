// Importing list addresses from a file, and removing and moving rules.
#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "filtering/uListImport.h"
#include "filtering/uRuleOrder.h"

#include <iostream>

namespace qm::cli {

namespace {

int RuleArgument(const TEngine& engine, const std::string& text) {
    const int n = ParseNumber(text, "the rule number", 1, 1 << 30);
    if (static_cast<size_t>(n) > engine.Rules.Count())
        throw TUsageError("there is no rule " + std::to_string(n) + " (there are " +
                          std::to_string(engine.Rules.Count()) + ")");
    return n;
}

} // namespace

int CommandListsImport(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() != 3 || (args[1] != "allow" && args[1] != "block"))
        throw TUsageError("lists import takes: allow|block FILE");
    RequireInputFile(args[2]);
    TImportResult result;
    try {
        result = ImportListFile(engine, args[1] == "block", args[2]);
    } catch (const std::invalid_argument& error) {
        throw TDataError(error.what());
    }
    std::cout << "Added " << result.Added << (result.Added == 1 ? " address" : " addresses")
              << " to the " << args[1] << " list";
    if (result.Duplicates > 0)
        std::cout << "; " << result.Duplicates << " already there or repeated";
    std::cout << ".\n";
    return 0;
}

int CommandRulesOrder(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "remove") {
        const int n = RuleArgument(engine, args[1]);
        const std::string name = engine.Rules.Items(static_cast<size_t>(n - 1)).Name;
        RemoveRule(engine, n);
        std::cout << "Removed rule " << n << ": " << VisibleText(name) << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "move") {
        const int from = RuleArgument(engine, args[1]);
        const int to = RuleArgument(engine, args[2]);
        MoveRule(engine, from, to);
        std::cout << "Moved rule "
                  << VisibleText(engine.Rules.Items(static_cast<size_t>(to - 1)).Name) << " to "
                  << to << "\n";
        return 0;
    }
    return -1;
}

} // namespace qm::cli
