// Colour names and their 00BBGGRR values.
#include "config/uColorText.h"

#include "core/uIniFile.h"
#include "core/uText.h"

#include <cstdio>

namespace qm {

namespace {

// Pairs a colour name with its 00BBGGRR value.
struct TColorName {
    const char* Name;
    uint32_t Value;
};

// The table is searched from the front in both directions, so for a value listed twice ColorToText
// would give the first name.
constexpr TColorName kColorNames[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},
    {"clOlive", 0x008080},   {"clNavy", 0x800000},   {"clPurple", 0x800080},
    {"clTeal", 0x808000},    {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
    {"clMedGray", 0xA4A0A0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},  {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},    {"clWhite", 0xFFFFFF},  {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},
};

} // namespace

std::string ColorToText(uint32_t color) {
    // kColorDarkLime is not in the table, so it is caught first. Reading "clLime" back gives
    // 0x00FF00, not the darker value.
    if (color == kColorDarkLime) return "clLime";
    for (const TColorName& entry : kColorNames)
        if (entry.Value == color) return entry.Name;
    // "$" and eight digits need ten bytes with the terminator, so 16 always fits; 0x123456 gives
    // "$00123456".
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", color);
    return text;
}

uint32_t TextToColor(const std::string& text, uint32_t defaultColor) {
    for (const TColorName& entry : kColorNames)
        if (SameTextAscii(entry.Name, text)) return entry.Value;
    int32_t value = 0;
    // A negative number wraps in the cast: -1 becomes 0xFFFFFFFF.
    if (ParseIniInteger(text, value)) return static_cast<uint32_t>(value);
    return defaultColor;
}

} // namespace qm
