// How much quillmarsh-cli says: -q prints nothing but errors, -v also says what it is doing.
#pragma once

#include <string>

namespace qm::cli {

enum class TVerbosity { Quiet, Normal, Verbose };

TVerbosity& Verbosity();
// Prints "quillmarsh-cli: text" on standard error under -v.
void SayVerbose(const std::string& text);

} // namespace qm::cli
