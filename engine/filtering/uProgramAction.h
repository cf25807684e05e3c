// The program action of rules: the command template split into program and arguments
// first, then each placeholder filled in inside its own argument, and started without a shell.
#pragma once

#include "core/uHost.h"
#include "core/uObjects.h"

#include <string>
#include <vector>

namespace qm {

struct TProgramCall {
    std::string Program;
    std::vector<std::string> Arguments;
};

// The call a rule's EXE template makes for this message of the account, which is shown
// under the number accountNumber.
TProgramCall BuildProgramCall(const std::string& exeTemplate, const TAccountItem& account,
                              int accountNumber, const TMailItem& item);

// Starts the program (or opens the document) of the template; failures are ignored.
void RunProgramAction(THost& host, const TAccountItem& account, int accountNumber,
                      const TMailItem& item, const std::string& exe);

} // namespace qm
