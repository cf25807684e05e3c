// The program action of rules: the command template split into program and arguments
// first, then each placeholder filled in inside its own argument, and started without a shell.
#pragma once

#include "core/uGlobal.h"

#include <string>
#include <vector>

namespace qm {

struct TProgramCall {
    std::string Program;
    std::vector<std::string> Arguments;
};

// The call a rule's EXE template makes for this message of account n.
TProgramCall BuildProgramCall(const std::string& exeTemplate, const TEngine& engine, int n,
                              const TMailItem& item);

// Starts the program (or opens the document) of the template; failures are ignored.
void RunProgramAction(TEngine& engine, int n, const TMailItem& item, const std::string& exe);

} // namespace qm
