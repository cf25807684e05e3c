// The toolbar layout file "Quillmarsh.customize": which commands each toolbar shows, in
// what order, and whether it is shown. An INI-form file the program owns:
//   [Toolbars] Count=N    [Toolbar1] Name=Mail  Visible=1  Commands=actCheck,-,actDelete
// Commands are named by their object names; "-" is a separator.
#pragma once

#include "core/uFolders.h"

#include <string>
#include <vector>

namespace qm {

// Bounds that a hand-edited or damaged file cannot exceed.
constexpr size_t kMaxToolbarLayoutBytes = 256 * 1024;
constexpr int kMaxToolbars = 32;
constexpr size_t kMaxToolbarCommands = 200;
constexpr size_t kMaxCommandNameLength = 100;

// The separator between two groups of commands.
inline const char* const kToolbarSeparator = "-";

struct TToolbarLayout {
    std::string Name; // the toolbar's own name
    bool Visible = true;
    std::vector<std::string> Commands; // in order; kToolbarSeparator for a separator
    bool operator==(const TToolbarLayout&) const = default;
};

std::string ToolbarLayoutFile(const TFolders& folders);

// Whether text can name a command or a toolbar in the file: 1 to kMaxCommandNameLength
// characters, no comma, no control character.
bool IsLayoutName(const std::string& text);

// Reads the layouts; a missing file gives none. Entries beyond the bounds, toolbars without
// a valid name and command names that are not valid are left out, so a damaged file gives
// what can be read of it. Throws std::runtime_error when the file exists but cannot be read
// or is larger than kMaxToolbarLayoutBytes.
std::vector<TToolbarLayout> ReadToolbarLayouts(const std::string& path);

// Writes the layouts (atomically). Throws std::runtime_error when the file cannot be written.
void WriteToolbarLayouts(const std::string& path, const std::vector<TToolbarLayout>& layouts);

} // namespace qm
