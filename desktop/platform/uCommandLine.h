// The desktop program's command line: quillmarsh [DATAFOLDER] [-MULTIPLE] [-QUIT]
// [-ACTION:NAME]..., read with the engine's switch readers.
#pragma once

#include <string>
#include <vector>

namespace qm {

struct TProgramArguments {
    std::string DataFolder; // the first argument that is no switch; empty: the default folder
    bool Multiple = false;  // start an independent copy even when one runs
    bool Quit = false;      // ask the running copy to save and end
    // The values of the ACTION switches in command-line order, as given (names or codes).
    std::vector<std::string> Actions;
};

// args excludes the program name. Switches begin with "-" or "/" (the latter only for the
// three names above, since absolute paths begin with it), their names ignore letter case, and
// a value follows the first ":". An ACTION switch without a value is left out.
TProgramArguments ParseProgramArguments(const std::vector<std::string>& args);

} // namespace qm
