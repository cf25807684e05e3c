// The interface state in the options file, and the main window's place on the screens.
#include "config/uInterfaceState.h"

#include "core/uIniFile.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qm {
namespace {

constexpr const char* kPosition = "Position";
constexpr const char* kInfo = "Info";

std::string ColumnKey(size_t i) {
    return "Column" + std::to_string(i + 1);
}

// A width read from the file: a negative one keeps the default.
int32_t ReadWidth(const TIniFile& ini, const char* section, const std::string& key,
                  int32_t defaultValue) {
    const int32_t value = ini.ReadInteger(section, key, defaultValue);
    return value < 0 ? defaultValue : value;
}

bool Contains(const TScreenRect& area, int x, int y) {
    return x >= area.Left && y >= area.Top && x < area.Left + area.Width &&
           y < area.Top + area.Height;
}

} // namespace

TInterfaceState ReadInterfaceState(const TIniFile& ini, const TInterfaceState& defaults) {
    TInterfaceState state = defaults;
    if (ini.ValueExists(kPosition, "Left")) state.Left = ini.ReadInteger(kPosition, "Left", 0);
    if (ini.ValueExists(kPosition, "Top")) state.Top = ini.ReadInteger(kPosition, "Top", 0);
    state.Width = std::clamp(ini.ReadInteger(kPosition, "Width", defaults.Width), kMinWindowWidth,
                             kMaxWindowWidth);
    state.Height = std::clamp(ini.ReadInteger(kPosition, "Height", defaults.Height),
                              kMinWindowHeight, kMaxWindowHeight);
    state.SortColumn = ini.ReadInteger(kPosition, "SortColumn", defaults.SortColumn);
    if (state.SortColumn < -2 || state.SortColumn >= static_cast<int32_t>(state.Columns.size()))
        state.SortColumn = -1;
    state.SortDirection = ini.ReadInteger(kPosition, "SortDirection", defaults.SortDirection);
    if (state.SortDirection != -1) state.SortDirection = 1;
    for (size_t i = 0; i < state.Columns.size(); ++i)
        state.Columns[i] = ReadWidth(ini, kPosition, ColumnKey(i), defaults.Columns[i]);
    state.OptionTree = ReadWidth(ini, kPosition, "OptionTree", defaults.OptionTree);
    state.RuleList = ReadWidth(ini, kPosition, "RuleList", defaults.RuleList);

    state.InfoTab = ini.ReadInteger(kInfo, "Tab", defaults.InfoTab);
    if (state.InfoTab != 1) state.InfoTab = 0; // the window has two pages
    for (size_t i = 0; i < state.InfoColumns.size(); ++i)
        state.InfoColumns[i] = ReadWidth(ini, kInfo, ColumnKey(i), defaults.InfoColumns[i]);
    return state;
}

void WriteInterfaceState(TIniFile& ini, const TInterfaceState& state) {
    // A window never placed keeps its default place: the corner of the work area.
    if (state.Left) ini.WriteInteger(kPosition, "Left", *state.Left);
    if (state.Top) ini.WriteInteger(kPosition, "Top", *state.Top);
    ini.WriteInteger(kPosition, "Width", state.Width);
    ini.WriteInteger(kPosition, "Height", state.Height);
    ini.WriteInteger(kPosition, "SortColumn", state.SortColumn);
    ini.WriteInteger(kPosition, "SortDirection", state.SortDirection);
    for (size_t i = 0; i < state.Columns.size(); ++i)
        ini.WriteInteger(kPosition, ColumnKey(i), state.Columns[i]);
    ini.WriteInteger(kPosition, "OptionTree", state.OptionTree);
    ini.WriteInteger(kPosition, "RuleList", state.RuleList);
    ini.WriteInteger(kInfo, "Tab", state.InfoTab);
    for (size_t i = 0; i < state.InfoColumns.size(); ++i)
        ini.WriteInteger(kInfo, ColumnKey(i), state.InfoColumns[i]);
}

TInterfaceState LoadInterfaceState(const std::string& path) {
    TIniFile ini;
    if (!ini.Load(path)) return {};
    return ReadInterfaceState(ini);
}

void SaveInterfaceState(const std::string& path, const TInterfaceState& state) {
    TIniFile ini;
    // A file that cannot be read is not overwritten with only these two sections.
    if (!ini.Load(path)) throw std::runtime_error(ini.Error());
    WriteInterfaceState(ini, state);
    ini.Save(path);
}

TScreenRect PlaceMainWindow(const TInterfaceState& state, const TScreenRect& workArea,
                            const std::vector<TScreenRect>& screens) {
    TScreenRect window;
    window.Width = std::clamp(state.Width, kMinWindowWidth, kMaxWindowWidth);
    window.Height = std::clamp(state.Height, kMinWindowHeight, kMaxWindowHeight);
    window.Left = state.Left.value_or(workArea.Left + workArea.Width - window.Width);
    window.Top = state.Top.value_or(workArea.Top + workArea.Height - window.Height);
    // The screen the window's middle is on; none (a monitor unplugged): the primary one.
    const int middleX = window.Left + window.Width / 2;
    const int middleY = window.Top + window.Height / 2;
    TScreenRect area = workArea;
    if (!Contains(workArea, middleX, middleY)) {
        for (const TScreenRect& screen : screens) {
            if (Contains(screen, middleX, middleY)) {
                area = screen;
                break;
            }
        }
    }
    // A work area smaller than the window (a small or scaled screen) gets the window at its
    // own size, and the window lies wholly on it: its edges, its page buttons and its status
    // bar stay reachable.
    if (area.Width > 0) window.Width = std::min(window.Width, area.Width);
    if (area.Height > 0) window.Height = std::min(window.Height, area.Height);
    if (window.Left + window.Width > area.Left + area.Width)
        window.Left = area.Left + area.Width - window.Width;
    if (window.Top + window.Height > area.Top + area.Height)
        window.Top = area.Top + area.Height - window.Height;
    if (window.Left < area.Left) window.Left = area.Left;
    if (window.Top < area.Top) window.Top = area.Top;
    return window;
}

} // namespace qm
