// Reading the desktop program's command line.
#include "platform/uCommandLine.h"

#include "core/uHelpers.h"

namespace qm {

// Gathers the data folder, the MULTIPLE and QUIT switches and every non-empty ACTION value, in
// command-line order.
TProgramArguments ParseProgramArguments(const std::vector<std::string>& args) {
    TProgramArguments result;
    result.DataFolder = PlainArgument(args, 1);
    result.Multiple = HasSwitch(args, "MULTIPLE");
    result.Quit = HasSwitch(args, "QUIT");
    // A NextSwitch result of 0 ends the loop, and each later search starts from the previous
    // position i.
    for (int i = NextSwitch(args, "ACTION", 0); i != 0; i = NextSwitch(args, "ACTION", i)) {
        std::string value = SwitchValue(args, i);
        if (!value.empty()) result.Actions.push_back(value);
    }
    return result;
}

} // namespace qm
