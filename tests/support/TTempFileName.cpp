// Free names in the system temporary folder.
#include "TTempFileName.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qm::test {

std::string TempFolder() {
    std::string folder;
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir)
        folder = dir;
    else
        folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string TempFileName(const std::string& name) {
    namespace fs = std::filesystem;
    // Only the last part of the name counts, so a name from a message cannot leave the folder.
    std::string base = name.substr(name.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") base = "file";
    const std::string folder = TempFolder();
    auto taken = [](const std::string& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };
    if (!taken(folder + base)) return folder + base;
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = base.size(); // ".profile" has no extension
    const std::string stem = base.substr(0, dot), extension = base.substr(dot);
    for (unsigned long number = 1;; ++number) {
        std::string candidate = folder + stem + std::to_string(number) + extension;
        if (!taken(candidate)) return candidate;
    }
}

} // namespace qm::test
