// What the main window and the information window remember between runs (the options
// file's Position and Info sections), and where the main window opens on the screens there are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class TIniFile;

struct TScreenRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TScreenRect&) const = default;
};

// The main window's size limits and designed size, in pixels.
constexpr int kMinWindowWidth = 700, kMinWindowHeight = 500;
constexpr int kMaxWindowWidth = 1288, kMaxWindowHeight = 1024;
constexpr int kDesignedWidth = 700, kDesignedHeight = 554;

struct TInterfaceState {
    // Section Position. A missing Left or Top puts the window in the work area's
    // bottom-right corner.
    std::optional<int32_t> Left, Top;
    int32_t Width = kDesignedWidth, Height = kDesignedHeight;
    int32_t SortColumn = -1;   // 0..4 a column, -2 the message status, -1 unsorted
    int32_t SortDirection = 1; // 1 ascending, -1 descending
    // The review list's columns From, To, Subject, Date, Size; 0: hidden.
    std::array<int32_t, 5> Columns{80, 25, 175, 100, 50};
    int32_t OptionTree = 145;
    int32_t RuleList = 100;
    // Section Info.
    int32_t InfoTab = 0;
    std::array<int32_t, 4> InfoColumns{70, 85, 120, 50};
    bool operator==(const TInterfaceState&) const = default;
};

// Reads both sections; each missing or malformed key keeps its value from defaults. Values
// that would break the window are brought into range: the size into its limits, a sort
// column or direction that does not exist to unsorted and ascending, negative widths to
// their defaults, the information window's page to 0 or 1.
TInterfaceState ReadInterfaceState(const TIniFile& ini, const TInterfaceState& defaults = {});
// Writes both sections in full.
void WriteInterfaceState(TIniFile& ini, const TInterfaceState& state);

// Loads the state from the options file at path (defaults when the file is missing or
// unreadable: the window must open all the same).
TInterfaceState LoadInterfaceState(const std::string& path);
// Reads the options file as a whole, sets both sections and writes it back atomically; the
// other sections stay as they are. Throws std::runtime_error with the system's reason
// when the file cannot be read or written.
void SaveInterfaceState(const std::string& path, const TInterfaceState& state);

// Where the main window opens: the stored size within its limits, the stored place (or the
// work area's bottom-right corner) moved onto the work area: a negative left or top becomes
// 0, one past the work area's width or height puts the window's right or bottom edge on the
// work area's. When the window would then lie on none of the screens (a monitor
// unplugged), it goes to the primary screen's work area (workArea) instead.
TScreenRect PlaceMainWindow(const TInterfaceState& state, const TScreenRect& workArea,
                            const std::vector<TScreenRect>& screens);

} // namespace qm
