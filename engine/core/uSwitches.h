// Reading the switches of the program's own command line ("/NAME:value" or "-NAME:value").
#pragma once

#include <string>
#include <vector>

namespace qm {

// args excludes the program name; positions count from 1. A switch begins with "/" or "-";
// its name (any letter case) ends at the first ":", its value follows it.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name);
// The position of the first such switch after position after; 0 when there is none.
int NextSwitch(const std::vector<std::string>& args, const std::string& name, int after);
// The text after the first ":" of the argument at index; empty when out of range.
std::string SwitchValue(const std::vector<std::string>& args, int index);
// The k-th argument beginning neither with "/" nor with "-"; empty when there are fewer.
std::string PlainArgument(const std::vector<std::string>& args, int k);

} // namespace qm
