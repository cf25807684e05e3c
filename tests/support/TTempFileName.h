// A free name in the system's temporary folder, for a test that needs a file there.
#pragma once

#include <string>

namespace qm::test {

// The system temporary folder ($TMPDIR, else /tmp), ending with '/'.
std::string TempFolder();
// A path in the temporary folder for name that no file occupies yet: the name itself, else
// the name with 1, 2, ... inserted before its extension. Only the part after the last '/'
// is used. The caller still creates the file exclusively: another process may take it first.
std::string TempFileName(const std::string& name);

} // namespace qm::test
