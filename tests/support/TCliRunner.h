// Runs the command-line program as a user runs it, with its junk store in a test folder.
#pragma once

#include <string>

namespace qm::test {

class TTempFolder;

struct TCliResult {
    int Status = -1; // exit status, -1 when it did not exit normally
    std::string Output;
};

// Runs "$QM_CLI arguments" with XDG_DATA_HOME=programHome, input on standard input (one
// line). Standard error joins the output unless the output must be pure (withErrors false).
TCliResult RunCli(const std::string& programHome, const std::string& arguments,
                  const std::string& input = {}, bool withErrors = true);

// Makes the profile "data" in folder (junk store in "share") with one account, Ann, checking
// plain POP3 on pop3Port and sending challenges over plain SMTP on smtpPort, the options
// lines added to [Options], and a challenge with the ID 4711. Returns what failed, or "".
std::string MakeChallengingProfile(const TTempFolder& folder, int pop3Port, int smtpPort,
                                   const std::string& password, const std::string& options);

} // namespace qm::test
