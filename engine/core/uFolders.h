// Where the program's files live on Linux: the data folder (options, rules, lists, caches)
// and the program folder (junk store, junk indexes), or both beside the executable in
// portable mode.
#pragma once

#include <string>
#include <vector>

namespace qm {

// Where the program's files live: every file and folder name is spelt here alone.
struct TFolders {
    std::string DataFolder;    // options, rules, lists, caches (ends with '/')
    std::string ProgramFolder; // Junk, Accounts, Autorespond.dat, Update.xml (ends with '/')
    // Where read-only resources (the default sound) are looked for after the program folder:
    // beside the executable, then the installed share/quillmarsh/ (each ends with '/').
    std::vector<std::string> ResourceFolders = {};

    std::string OptionsFile() const { return DataFolder + "Quillmarsh.ini"; }
    std::string RulesFile() const { return DataFolder + "Rules.ini"; }
    std::string RulesLogFile() const { return DataFolder + "Rules.log"; }
    std::string AllowListFile() const { return DataFolder + "WhiteList.dat"; }
    std::string BlockListFile() const { return DataFolder + "BlackList.dat"; }
    std::string SeenCacheFile(int n) const {
        return DataFolder + "Account_" + std::to_string(n) + ".ids";
    }
    std::string JunkFolder() const { return ProgramFolder + "Junk/"; }
    std::string AccountsFolder() const { return ProgramFolder + "Accounts/"; }
    std::string AutorespondFile() const { return ProgramFolder + "Autorespond.dat"; }
    static constexpr const char* FeedFileName = "Update.xml";

    // The first of the program folder and the resource folders that holds the file name;
    // empty when none does.
    std::string FindResource(const std::string& name) const;
};

// dataFolderArgument: the first plain command-line argument, or empty; when given, it is
// both the data folder and the program folder. executablePath: the running program (for
// portable mode: a file named "portable" beside it).
TFolders ResolveFolders(const std::string& dataFolderArgument, const std::string& executablePath);

} // namespace qm
