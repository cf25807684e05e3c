// Runs the command-line program as a user runs it, with its junk store in a test folder.
#pragma once

#include <string>

namespace qm::test {

struct TCliResult {
    int Status = -1; // exit status, -1 when it did not exit normally
    std::string Output;
};

// Runs "$QM_CLI arguments" with XDG_DATA_HOME=programHome, input on standard input (one
// line). Standard error joins the output unless the output must be pure (withErrors false).
TCliResult RunCli(const std::string& programHome, const std::string& arguments,
                  const std::string& input = {}, bool withErrors = true);

} // namespace qm::test
