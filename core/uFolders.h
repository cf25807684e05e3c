// Where the program's files live on Linux: the data folder (options, rules, lists, caches)
// and the program folder (junk store, junk indexes), or both beside the executable in
// portable mode.
#pragma once

#include "core/uGlobal.h"

#include <string>

namespace qm {

// dataFolderArgument: the first plain command-line argument, or empty. executablePath: the
// running program (for portable mode: a file named "portable" beside it).
TFolders ResolveFolders(const std::string& dataFolderArgument, const std::string& executablePath);

} // namespace qm
