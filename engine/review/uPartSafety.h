// Whether a message part may be handed to the desktop to open: nothing a message carries is
// ever run, whatever its name claims, and the names of part files are made safe.
#pragma once

#include <string>
#include <string_view>

namespace qm {

struct TPartVerdict {
    bool MayOpen = false;
    std::string Reason;  // the refusal as the user reads it; empty when it may be opened
    std::string Content; // what the part was found to be ("a script"), for a log or a tip
};

// How many leading bytes of a part MayOpenPart looks at.
constexpr size_t kPartSniffBytes = 4096;

// Judges a part by its name and by its first bytes (at least kPartSniffBytes when it has
// them): programs, scripts, desktop entries, AppImages, Java archives and installer
// packages are refused.
TPartVerdict MayOpenPart(std::string_view name, std::string_view firstBytes);

// A file name for a part in a private folder: the last path element only, without control
// characters, leading dots or separators, bidirectional controls shown as marks ("<U+202E>"),
// at most 200 bytes with its extension kept, and never empty.
std::string SafePartFileName(std::string_view name);

} // namespace qm
