// What each preview window remembers (the options file's Preview section), and where a new
// preview window opens so that it does not cover another one.
#pragma once

#include "config/uInterfaceState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class TIniFile;

// The preview window's designed and smallest size, in pixels.
constexpr int kPreviewDesignWidth = 592, kPreviewDesignHeight = 449;
constexpr int kPreviewMinWidth = 300, kPreviewMinHeight = 350;
// Beyond any screen: a stored size past it is taken as damage.
constexpr int kPreviewMaxSize = 16384;

struct TPreviewSettings {
    bool ReadOnly = true;
    int32_t Width = kPreviewDesignWidth, Height = kPreviewDesignHeight;
    bool Maximized = false;
    // Missing: the work area's bottom-right corner.
    std::optional<int32_t> Left, Top;
    std::string FontName = "Courier New";
    int32_t FontSize = 8;
    // A colour as $00BBGGRR; missing: the desktop's window-text colour.
    std::optional<uint32_t> FontColor;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    int32_t FontCharset = 1;
    int32_t Tab = 0; // 0 Body, 1 Raw Message
    bool operator==(const TPreviewSettings&) const = default;
};

// The font style as stored: "fsBold,fsItalic,fsUnderline,fsStrikeOut" for those that apply.
std::string FontStyleText(const TPreviewSettings& settings);

// Reads the Preview section; a missing or malformed key keeps its default. The size is kept
// within the smallest size and kPreviewMaxSize, the font size within 1..200 points, a tab
// that does not exist becomes 0, a colour outside $00000000..$00FFFFFF the desktop's.
TPreviewSettings ReadPreviewSettings(const TIniFile& ini);
// Writes the section; Width and Height only with writeSize (a maximised window keeps the
// size stored before it was maximised).
void WritePreviewSettings(TIniFile& ini, const TPreviewSettings& settings, bool writeSize);

// From the options file at path; defaults when it is missing or unreadable.
TPreviewSettings LoadPreviewSettings(const std::string& path);
// Reads the options file whole, sets the section and writes it back atomically; the other
// sections stay. Throws std::runtime_error with the reason when it cannot be read or written.
void SavePreviewSettings(const std::string& path, const TPreviewSettings& settings, bool writeSize);

struct TScreenPoint {
    int Left = 0, Top = 0;
    bool operator==(const TScreenPoint&) const = default;
};

// Where a preview window of width x height opens: at the stored place (or the work area's
// bottom-right corner); while another preview window stands exactly there it steps 32 right
// and 32 down, or, when that would pass the work area's bottom, 72 right and to the top;
// past the right edge it goes to the left edge, 40 further down. After 100 steps it takes the
// work area's top-left corner.
TScreenPoint PlacePreviewWindow(const TPreviewSettings& settings, int width, int height,
                                const TScreenRect& workArea,
                                const std::vector<TScreenPoint>& others);

} // namespace qm
