// The files a preview window writes for the parts it opens: a private folder of its own
// (0700, files 0600, created exclusively, never overwriting), removed with the window and,
// should the program have died, at the next start; and the hand-over of a part to the
// desktop, only after its kind was judged by content as well as by name.
#pragma once

#include "review/uPartSafety.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TPartFiles {
public:
    // base: the folder under which the private folder is made; empty: $XDG_RUNTIME_DIR, else
    // the system's temporary folder. Nothing is created before the first Write.
    explicit TPartFiles(std::string base = {});
    // Removes every file written and the private folder; failures are ignored.
    ~TPartFiles();
    TPartFiles(const TPartFiles&) = delete;
    TPartFiles& operator=(const TPartFiles&) = delete;

    // Writes bytes to a new file named SafePartFileName(name) in the private folder (a
    // numbered name when that one is taken) and returns its path. Throws std::runtime_error
    // with the system's reason when it cannot be written.
    std::string Write(std::string_view name, std::string_view bytes);
    // The files written so far (TempFiles).
    const std::vector<std::string>& Files() const { return Files_; }
    // The private folder, empty before the first Write.
    const std::string& Folder() const { return Folder_; }
    // Removes the files and the folder now.
    void RemoveAll();

private:
    std::string Base_;
    std::string Folder_;
    std::vector<std::string> Files_;
};

// At start-up: removes the part folders under base (as TPartFiles chooses it when empty)
// whose program is no longer running.
void RemoveStalePartFolders(const std::string& base = {});

// MayOpenPart, then the desktop's MIME database (shared MIME info) by name and by content:
// a part either of them finds to be a program, a script, a desktop entry or anything the
// desktop would run is refused.
TPartVerdict JudgePartToOpen(std::string_view name, std::string_view firstBytes);

// Hands a written file to the desktop with `xdg-open path` (an argument vector, no shell),
// without waiting for it. False, with the reason in error, when it could not be started.
bool OpenWithDesktop(const std::string& path, std::string& error);

} // namespace qm
