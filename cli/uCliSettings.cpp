// Importing list addresses from a file, and removing and moving rules.
#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "filtering/uListImport.h"
#include "filtering/uRuleOrder.h"

#include <iostream>

namespace qm::cli {

namespace {

// Turns a 1-based rule number into an int and refuses any number past the last rule, so callers
// may index Items with n - 1. ParseNumber bounds the text to 1..2^30 first, so zero and negatives
// never reach the size check. With 3 rules, "4" throws a usage error naming both 4 and 3.
int RuleArgument(const TFilterData& filter, const std::string& text) {
    const int n = ParseNumber(text, "the rule number", 1, 1 << 30);
    if (static_cast<size_t>(n) > filter.Rules.Count())
        throw TUsageError("there is no rule " + std::to_string(n) + " (there are " +
                          std::to_string(filter.Rules.Count()) + ")");
    return n;
}

} // namespace

int CommandListsImport(TFilterData& filter, const std::vector<std::string>& args) {
    // args[1] picks the list and args[2] is the file; any other shape, or a list name other than
    // allow or block, is a usage error before the file is looked at.
    if (args.size() != 3 || (args[1] != "allow" && args[1] != "block"))
        throw TUsageError("lists import takes: allow|block FILE");
    RequireInputFile(args[2]);
    TImportResult result;
    try {
        result = ImportListFile(filter, args[1] == "block", args[2]);
    } catch (const std::invalid_argument& error) {
        throw TDataError(error.what());
    }
    // The singular "address" is used only for exactly one; zero and larger counts read
    // "addresses".
    std::cout << "Added " << result.Added << (result.Added == 1 ? " address" : " addresses")
              << " to the " << args[1] << " list";
    if (result.Duplicates > 0)
        std::cout << "; " << result.Duplicates << " already there or repeated";
    std::cout << ".\n";
    return 0;
}

int CommandRulesOrder(TFilterData& filter, const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "remove") {
        const int n = RuleArgument(filter, args[1]);
        // The name is copied before RemoveRule runs, because afterwards index n - 1 holds the
        // following rule or nothing.
        const std::string name = filter.Rules.Items(static_cast<size_t>(n - 1)).Name;
        RemoveRule(filter, n);
        std::cout << "Removed rule " << n << ": " << VisibleText(name) << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "move") {
        const int from = RuleArgument(filter, args[1]);
        // Both numbers are checked against the current count before the move, so a target past the
        // last rule is refused and nothing moves.
        const int to = RuleArgument(filter, args[2]);
        MoveRule(filter, from, to);
        // The name is read back from position to, which is where the moved rule is expected to be
        // once MoveRule returns.
        std::cout << "Moved rule "
                  << VisibleText(filter.Rules.Items(static_cast<size_t>(to - 1)).Name) << " to "
                  << to << "\n";
        return 0;
    }
    // -1 means the words matched neither remove N nor move N M; no usage error is thrown here.
    return -1;
}

} // namespace qm::cli
