// --debug: the protocol conversation on standard error as it happens, and the advice printed
// when a connection failed in a way the account's settings can mend.
#pragma once

#include "checking/uEngine.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

// Writes each line it gets to standard error as one write, control characters made visible.
std::function<void(std::string_view line)> DebugEcho();

// How the advice names the program: "quillmarsh-cli", followed by the data folder when the
// user named one (the command must reach the same profile).
void SetAdviceProgram(const std::string& dataFolder);
// "quillmarsh-cli" with the data folder the user named, for commands the output suggests.
const std::string& AdviceCommand();

// What to do about the last failed connection of account n; empty when there is nothing to
// advise. Each line ends with a line end.
std::string ConnectAdvice(int n, const TAccountItem& account);
// The advice for each of the accounts, on out.
void PrintConnectAdvice(TConfiguration& config, const std::vector<int>& accounts,
                        std::ostream& out);

} // namespace qm::cli
