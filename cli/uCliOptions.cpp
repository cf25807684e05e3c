// The options command: every option with its value and default, one option's value, and
// changing one option.
#include "uCliCommands.h"

#include "config/uOptionTable.h"
#include "config/uOptions.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

namespace qm::cli {
namespace {

// Looks the key up in the option table; an unknown key is a usage error that names the nearest
// known key.
const TOptionInfo& OptionArgument(const std::string& key) {
    const TOptionInfo* option = FindOption(key);
    if (!option)
        throw TUsageError("unknown option '" + key + "'; did you mean '" + NearestOptionKey(key) +
                          "'?");
    return *option;
}

// The value as its JSON type: numbers, true or false, or text.
nlohmann::ordered_json JsonValue(const TOptions& options, const TOptionInfo& option) {
    // OptionText gives the value as text. An integer option is turned back into a number with
    // std::stoi, and a boolean is true only for "1", so the JSON holds 30 rather than "30".
    const std::string text = OptionText(options, option);
    switch (option.Type()) {
    case TOptionType::Integer:
        return std::stoi(text);
    case TOptionType::Boolean:
        return text == "1";
    default:
        return text;
    }
}

std::string DefaultText(const TOptions& defaults, const TOptionInfo& option) {
    const std::string text = OptionText(defaults, option);
    // An empty default is shown as the word "empty", so the text listing never leaves it blank.
    return text.empty() ? "empty" : text;
}

int ListOptions(const TConfiguration& config, bool json) {
    // DefaultOptions takes the environment's folders, so the defaults are built from
    // config.Env.Folders each time.
    const TOptions defaults = DefaultOptions(config.Env.Folders);
    if (json) {
        nlohmann::ordered_json all = nlohmann::ordered_json::object(); // in file order
        for (const TOptionInfo& option : OptionTable())
            all[option.Key] = {{"value", JsonValue(config.Options, option)},
                               {"default", JsonValue(defaults, option)},
                               {"allowed", OptionRangeText(option)},
                               {"description", option.Description}};
        std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }
    // A first pass finds the column widths: the longest key, and the longest current value capped
    // at 40. setw pads but never cuts, so a 60-character path only overruns its own line.
    size_t keyWidth = 0, valueWidth = 0;
    for (const TOptionInfo& option : OptionTable()) {
        keyWidth = std::max(keyWidth, std::string_view(option.Key).size());
        valueWidth = std::max(valueWidth, OptionText(config.Options, option).size());
    }
    valueWidth = std::min<size_t>(valueWidth, 40); // a long path does not push every line out
    for (const TOptionInfo& option : OptionTable())
        std::cout << std::left << std::setw(static_cast<int>(keyWidth)) << option.Key << "  "
                  << std::setw(static_cast<int>(valueWidth)) << OptionText(config.Options, option)
                  << "  (default " << DefaultText(defaults, option) << ")\n"
                  << "    " << option.Description << "\n";
    return 0;
}

} // namespace

int CommandOptions(TConfiguration& config, const std::vector<std::string>& args) {
    // "options" alone lists the options as text, and "options --json" lists them as JSON. Any
    // other form must be get KEY or set KEY VALUE.
    if (args.empty() || (args.size() == 1 && args[0] == "--json"))
        return ListOptions(config, !args.empty());
    if (args.size() == 2 && args[0] == "get") {
        std::cout << OptionText(config.Options, OptionArgument(args[1])) << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "set") {
        const TOptionInfo& option = OptionArgument(args[1]);
        // Only set calls RefuseWhileRunning; get and the listing do not.
        config.Env.Run.RefuseWhileRunning("change the options");
        // The value is set on a copy, so a value that SetOptionText rejects with invalid_argument
        // leaves the options unchanged and ends as a usage error (64).
        TOptions changed = config.Options;
        try {
            SetOptionText(changed, option, args[2]);
        } catch (const std::invalid_argument& error) {
            throw TUsageError(error.what());
        }
        // The old options are kept so that a failed save puts them back in memory before the
        // failure is passed on.
        const TOptions before = std::move(config.Options);
        config.Options = std::move(changed);
        try {
            SaveOptions(config);
        } catch (...) {
            config.Options = before;
            throw;
        }
        std::cout << option.Key << " = " << OptionText(config.Options, option) << "\n";
        return 0;
    }
    throw TUsageError("options takes nothing, --json, get KEY or set KEY VALUE");
}

} // namespace qm::cli
