// The preview window's settings in the options file, and its place beside other previews.
#include "config/uPreviewSettings.h"

#include "core/uIniFile.h"

#include <algorithm>
#include <stdexcept>

namespace qm {
namespace {

// Every key of the preview window's settings is read and written in this section of the options
// file.
constexpr const char* kSection = "Preview";
constexpr int kMaxFontSize = 200;
// Bounds the cascade in PlacePreviewWindow, which returns the work area's top-left corner once
// this many moves all land on a taken point.
constexpr int kMaxPlacingSteps = 100;

struct TStyleName {
    const char* Name;
    bool TPreviewSettings::*Flag;
};
// The table's order is the order FontStyleText writes the names in, and the names are matched
// exactly when read back.
constexpr TStyleName kStyleNames[] = {{"fsBold", &TPreviewSettings::Bold},
                                      {"fsItalic", &TPreviewSettings::Italic},
                                      {"fsUnderline", &TPreviewSettings::Underline},
                                      {"fsStrikeOut", &TPreviewSettings::StrikeOut}};

// Strips spaces, tabs and brackets from both ends, so "[fsBold" and " fsItalic]" become "fsBold"
// and "fsItalic"; text made only of those characters gives the empty string.
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t[");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t]");
    return text.substr(first, last - first + 1);
}

} // namespace

// Joins the names of the set flags with commas: Bold and Underline give "fsBold,fsUnderline", and
// no flags give the empty string.
std::string FontStyleText(const TPreviewSettings& settings) {
    std::string text;
    for (const TStyleName& style : kStyleNames) {
        if (!(settings.*style.Flag)) continue;
        if (!text.empty()) text += ',';
        text += style.Name;
    }
    return text;
}

TPreviewSettings ReadPreviewSettings(const TIniFile& ini) {
    TPreviewSettings s;
    const TPreviewSettings defaults;
    s.ReadOnly = ini.ReadBool(kSection, "ReadOnly", defaults.ReadOnly);
    s.Width = ini.ReadInteger(kSection, "Width", defaults.Width);
    s.Height = ini.ReadInteger(kSection, "Height", defaults.Height);
    // A stored size outside 1..kPreviewMaxSize is replaced by the default, and any size is then
    // raised to the minimum.
    if (s.Width > kPreviewMaxSize || s.Width < 1) s.Width = defaults.Width;
    if (s.Height > kPreviewMaxSize || s.Height < 1) s.Height = defaults.Height;
    s.Width = std::max(s.Width, kPreviewMinWidth);
    s.Height = std::max(s.Height, kPreviewMinHeight);
    s.Maximized = ini.ReadBool(kSection, "Maximized", defaults.Maximized);
    int32_t value = 0;
    // Left and Top are set only when the key holds an integer; otherwise they keep the record's
    // default.
    if (ParseIniInteger(ini.ReadString(kSection, "Left", ""), value)) s.Left = value;
    if (ParseIniInteger(ini.ReadString(kSection, "Top", ""), value)) s.Top = value;
    const std::string fontName = ini.ReadString(kSection, "FontName", defaults.FontName);
    if (!fontName.empty()) s.FontName = fontName;
    s.FontSize = ini.ReadInteger(kSection, "FontSize", defaults.FontSize);
    if (s.FontSize < 1 || s.FontSize > kMaxFontSize) s.FontSize = defaults.FontSize;
    // Only a colour from 0 to 0xFFFFFF is taken; anything else keeps the default.
    if (ParseIniInteger(ini.ReadString(kSection, "FontColor", ""), value) && value >= 0 &&
        value <= 0xFFFFFF)
        s.FontColor = static_cast<uint32_t>(value);
    // Names separated by commas; the file of an older version may hold them in brackets.
    const std::string style = ini.ReadString(kSection, "FontStyle", "");
    size_t start = 0;
    // The condition allows one pass after the last comma, so an empty string or a trailing comma
    // gives an empty name, which matches nothing. Flags are only ever set here, never cleared, and
    // unknown names are ignored.
    while (start <= style.size()) {
        size_t comma = style.find(',', start);
        if (comma == std::string::npos) comma = style.size();
        const std::string name = Trimmed(style.substr(start, comma - start));
        for (const TStyleName& known : kStyleNames)
            if (name == known.Name) s.*known.Flag = true;
        start = comma + 1;
    }
    s.FontCharset = ini.ReadInteger(kSection, "FontCharset", defaults.FontCharset);
    s.Tab = ini.ReadInteger(kSection, "Tab", defaults.Tab);
    // Any tab other than 1 is read as 0.
    if (s.Tab != 1) s.Tab = 0;
    return s;
}

// Left, Top and FontColor are written only when held, and the size only when writeSize is set. Any
// key not written keeps the value the file already has.
void WritePreviewSettings(TIniFile& ini, const TPreviewSettings& s, bool writeSize) {
    ini.WriteBool(kSection, "ReadOnly", s.ReadOnly);
    if (s.Left) ini.WriteInteger(kSection, "Left", *s.Left);
    if (s.Top) ini.WriteInteger(kSection, "Top", *s.Top);
    ini.WriteBool(kSection, "Maximized", s.Maximized);
    if (writeSize) {
        ini.WriteInteger(kSection, "Width", s.Width);
        ini.WriteInteger(kSection, "Height", s.Height);
    }
    ini.WriteString(kSection, "FontName", s.FontName);
    ini.WriteInteger(kSection, "FontSize", s.FontSize);
    if (s.FontColor) ini.WriteInteger(kSection, "FontColor", static_cast<int32_t>(*s.FontColor));
    ini.WriteString(kSection, "FontStyle", FontStyleText(s));
    ini.WriteInteger(kSection, "FontCharset", s.FontCharset);
    ini.WriteInteger(kSection, "Tab", s.Tab);
}

TPreviewSettings LoadPreviewSettings(const std::string& path) {
    TIniFile ini;
    // A missing or unreadable file gives the default settings.
    if (!ini.Load(path)) return {};
    return ReadPreviewSettings(ini);
}

void SavePreviewSettings(const std::string& path, const TPreviewSettings& settings,
                         bool writeSize) {
    TIniFile ini;
    // A file that cannot be read is not overwritten with this section alone.
    if (!ini.Load(path)) throw std::runtime_error(ini.Error());
    WritePreviewSettings(ini, settings, writeSize);
    ini.Save(path);
}

TScreenPoint PlacePreviewWindow(const TPreviewSettings& settings, int width, int height,
                                const TScreenRect& workArea,
                                const std::vector<TScreenPoint>& others) {
    // Without a saved place, the window goes to the work area's bottom-right corner.
    TScreenPoint place{settings.Left.value_or(workArea.Left + workArea.Width - width),
                       settings.Top.value_or(workArea.Top + workArea.Height - height)};
    const auto taken = [&] {
        return std::find(others.begin(), others.end(), place) != others.end();
    };
    // Only an exact match with another preview's point counts as taken. For example, with a work
    // area of (0,0) and size 1000 by 800, and a window of 300 by 200, the start is (700,600). If
    // that is taken, 600+200+32 passes 800, so the window moves to (772,0). Its right edge, 1072,
    // then passes 1000, so it moves to (0,40).
    for (int steps = 0; taken(); ++steps) {
        if (steps == kMaxPlacingSteps) return {workArea.Left, workArea.Top};
        if (workArea.Top + workArea.Height < place.Top + height + 32) {
            place.Left += 72;
            place.Top = workArea.Top;
        } else {
            place.Left += 32;
            place.Top += 32;
        }
        if (workArea.Left + workArea.Width < place.Left + width) {
            place.Left = workArea.Left;
            place.Top += 40;
        }
    }
    return place;
}

} // namespace qm
