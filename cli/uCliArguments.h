// The command line of quillmarsh-cli split into its global options, the data folder, the
// command and the command's own arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

struct TCliArguments {
    std::string TranscriptFile; // absolute
    std::string DataFolder;     // empty: the default
    std::string Command;        // empty: none given
    std::vector<std::string> Args;
    bool Help = false;
    bool Version = false;
    bool Quiet = false;
    bool Verbose = false;
    bool Debug = false;         // the protocol conversation on standard error
    std::optional<int> TimeOut; // seconds
};

// Throws TUsageError for a global option without its value or out of range, and for an
// unknown command (naming the nearest command when one is near).
TCliArguments ParseArguments(const std::vector<std::string>& words);

} // namespace qm::cli
