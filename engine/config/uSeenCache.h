// The seen-message cache: each account's list of viewed messages kept across runs in
// "Account_<n>.ids" in the data folder, when the RememberViewed option is on.
#pragma once

#include "core/uObjects.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TConfiguration;

// The cache file of an account: that of the number it is shown under.
std::string SeenCachePath(const TConfiguration& engine, TAccountId id);

// With RememberViewed on and the account's file present, the file's lines replace the
// account's viewed list. A file that cannot be read (or is absurdly large) leaves the list
// as it was and is reported through the host's error box; start-up goes on.
void LoadViewed(TConfiguration& engine, TAccountId id);

// With RememberViewed on, writes the viewed list of every account that has one, replacing
// its file atomically and owner-only; an empty list leaves its file alone. The first file
// that cannot be written is reported in an error box and ends the call. Called at shutdown.
void SaveViewed(TConfiguration& engine);

// The file's content: one identifier per line, CR LF or LF line ends, empty lines skipped.
std::vector<std::string> ParseViewedLines(std::string_view bytes);
// Identifiers joined with CR LF after each; one holding CR or LF cannot be a line of its own
// and is left out.
std::string FormatViewedLines(const std::vector<std::string>& ids);

} // namespace qm
