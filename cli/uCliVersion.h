// The text of --version: the program's version and what the build supports.
#pragma once

#include <string>

namespace qm::cli {

std::string VersionText();

} // namespace qm::cli
