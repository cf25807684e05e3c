// Reading the switches of the program's own command line.
#include "core/uSwitches.h"

#include "core/uText.h"

#include <algorithm>

namespace qm {

namespace {

bool IsSwitch(const std::string& arg) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-');
}

// The switch name is the part before the first ":", upper-cased, with its leading "/" or "-"
// dropped, so "-port:110" matches "PORT".
bool IsNamedSwitch(const std::string& arg, const std::string& upperName) {
    if (!IsSwitch(arg)) return false;
    std::string head = ToUpperAscii(SplitBefore(arg, ":"));
    return head.substr(1) == upperName;
}

} // namespace

bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
    // NextSwitch returns a position counted from 1, so any found switch gives at least 1 and 0
    // means absent.
    return NextSwitch(args, name, 0) != 0;
}

int NextSwitch(const std::vector<std::string>& args, const std::string& name, int after) {
    const std::string upperName = ToUpperAscii(name);
    // Index after is 0-based, so the scan covers the positions after the 1-based position after;
    // after=2 starts at args[2], the third argument. A negative after is clamped to 0.
    for (size_t i = static_cast<size_t>(std::max(after, 0)); i < args.size(); ++i)
        if (IsNamedSwitch(args[i], upperName)) return static_cast<int>(i + 1);
    return 0;
}

std::string SwitchValue(const std::vector<std::string>& args, int index) {
    if (index < 1 || static_cast<size_t>(index) > args.size()) return {};
    return SplitAfter(args[static_cast<size_t>(index - 1)], ":");
}

std::string PlainArgument(const std::vector<std::string>& args, int k) {
    if (k < 1) return {};
    for (const std::string& arg : args)
        if (!IsSwitch(arg) && --k == 0) return arg;
    return {};
}

} // namespace qm
