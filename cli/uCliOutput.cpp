// The program's verbosity, set once from the command line.
#include "uCliOutput.h"

#include <iostream>

namespace qm::cli {

TVerbosity& Verbosity() {
    static TVerbosity verbosity = TVerbosity::Normal;
    return verbosity;
}

void SayVerbose(const std::string& text) {
    if (Verbosity() == TVerbosity::Verbose) std::cerr << "quillmarsh-cli: " << text << "\n";
}

} // namespace qm::cli
