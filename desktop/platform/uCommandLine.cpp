// Reading the desktop program's command line.
#include "platform/uCommandLine.h"

#include "core/uSwitches.h"
#include "core/uText.h"

namespace qm {

namespace {

// Linux paths begin with '/', so an argument beginning with '/' is a switch only when it
// names one of the program's switches; any other is a plain argument (an absolute data
// folder). Switches beginning with '-' are as on every platform.
bool IsProgramSwitch(const std::string& argument) {
    if (argument.empty()) return false;
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    const std::string name = ToUpperAscii(SplitBefore(argument, ":"));
    return name == "/MULTIPLE" || name == "/QUIT" || name == "/ACTION";
}

} // namespace

TProgramArguments ParseProgramArguments(const std::vector<std::string>& args) {
    TProgramArguments result;
    for (const std::string& argument : args) {
        if (!IsProgramSwitch(argument)) {
            result.DataFolder = argument;
            break;
        }
    }
    result.Multiple = HasSwitch(args, "MULTIPLE");
    result.Quit = HasSwitch(args, "QUIT");
    for (int i = NextSwitch(args, "ACTION", 0); i != 0; i = NextSwitch(args, "ACTION", i)) {
        std::string value = SwitchValue(args, i);
        if (!value.empty()) result.Actions.push_back(value);
    }
    return result;
}

} // namespace qm
