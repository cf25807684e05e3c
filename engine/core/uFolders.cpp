// Folder resolution by the XDG base directory rules.
#include "core/uFolders.h"

#include <cstdlib>
#include <filesystem>

namespace qm {
namespace {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return WithSlash(value) + "quillmarsh/";
    const char* home = std::getenv("HOME");
    return WithSlash(home ? home : "/tmp") + fallback + "quillmarsh/";
}

} // namespace

TFolders ResolveFolders(const std::string& dataFolderArgument, const std::string& executablePath) {
    TFolders folders;
    std::error_code ignored;
    std::filesystem::path executable = std::filesystem::canonical(executablePath, ignored);
    if (!executable.empty() && std::filesystem::exists(executable.parent_path() / "portable")) {
        folders.ProgramFolder = WithSlash(executable.parent_path().string());
        folders.DataFolder = folders.ProgramFolder;
    } else {
        folders.ProgramFolder = XdgFolder("XDG_DATA_HOME", ".local/share/");
        folders.DataFolder = XdgFolder("XDG_CONFIG_HOME", ".config/");
    }
    // A named data folder is a profile of its own: it also holds the junk store, the junk
    // indexes and the challenge settings. Two profiles sharing the program folder would
    // write each other's junk index of a same-named account.
    if (!dataFolderArgument.empty()) {
        folders.DataFolder = WithSlash(dataFolderArgument);
        folders.ProgramFolder = folders.DataFolder;
    }
    if (!executable.empty()) {
        const std::filesystem::path beside = executable.parent_path();
        folders.ResourceFolders.push_back(WithSlash(beside.string()));
        folders.ResourceFolders.push_back(
            WithSlash((beside.parent_path() / "share" / "quillmarsh").string()));
    }
    return folders;
}

std::string TFolders::FindResource(const std::string& name) const {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(ProgramFolder + name, ignored))
        return ProgramFolder + name;
    for (const std::string& folder : ResourceFolders)
        if (std::filesystem::is_regular_file(folder + name, ignored)) return folder + name;
    return {};
}

} // namespace qm
