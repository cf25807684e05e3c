// The tray's count icon as a description a painter follows (shape, colours, text and where
// it goes), and the colour rules it uses: account colours, dark or light, blends.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Colours are 0x00BBGGRR values, as the options file stores them.
constexpr uint32_t kColorBlack = 0x000000;
constexpr uint32_t kColorMaroon = 0x000080;
constexpr uint32_t kColorGreen = 0x008000;
constexpr uint32_t kColorOlive = 0x008080;
constexpr uint32_t kColorNavy = 0x800000;
constexpr uint32_t kColorPurple = 0x800080;
constexpr uint32_t kColorTeal = 0x808000;
constexpr uint32_t kColorSilver = 0xC0C0C0;
constexpr uint32_t kColorRed = 0x0000FF;
constexpr uint32_t kColorLime = 0x00FF00; // the drawn icons' transparent colour
constexpr uint32_t kColorYellow = 0x00FFFF;
constexpr uint32_t kColorBlue = 0xFF0000;
constexpr uint32_t kColorFuchsia = 0xFF00FF;
constexpr uint32_t kColorAqua = 0xFFFF00;
constexpr uint32_t kColorWhite = 0xFFFFFF;
// kColorGray (0x808080) and kColorDarkLime (0x00F900, "clLime" of an account) are the
// options file's (config/uColorText.h).

struct TRgb {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TRgb&) const = default;
};
TRgb ColorToRgb(uint32_t color);

// An account's Color text as drawn: gray when it names no colour, and never the transparent
// lime, which "clLime" (or the same value written as a number) would give: that is drawn
// as the slightly darker 0x00F900.
uint32_t AccountColor(const std::string& text);

// Whether white text reads better than black on the colour: the named dark colours, then
// the named light ones, then any colour whose mean of red, green and blue is below 128.
bool IsDarkColor(uint32_t color);

// Red, green and blue each the mean of the two colours' (rounded down).
uint32_t BlendColors(uint32_t a, uint32_t b);

enum class TCountShape { Ellipse, Rectangle };

// A 16 x 16 picture, lime where it is transparent: the new-mail icon (position 1 of the tray
// image set), over it the shape filled and outlined in Color, over that Text in TextColor.
// Coordinates are pixels at 16 px; a painter at another scale multiplies them.
struct TCountIcon {
    static constexpr int kSize = 16;
    static constexpr uint32_t kTransparent = kColorLime;
    static constexpr int kBaseIcon = 1;

    int32_t Count = 0;
    uint32_t Color = 0;
    TCountShape Shape = TCountShape::Ellipse; // a rectangle from 10 on, which two digits need
    // The shape's box; Right and Bottom are outside it.
    int Left = 3, Top = 1, Right = 15, Bottom = 12;
    std::string Text; // the count in decimal
    uint32_t TextColor = kColorBlack;
    // The text: a bold sans font ("Arial") of 7 points, no background, its top at TextTop
    // and its left at TextLeft(the text's width in pixels).
    std::string FontFamily = "Arial";
    int FontPoints = 7;
    bool FontBold = true;
    int TextTop = 1;
    // Centred on x = 9, the shape's middle; the half width rounds towards zero.
    static int TextLeft(int textWidth) { return 9 - textWidth / 2; }

    bool operator==(const TCountIcon&) const = default;
};

TCountIcon DescribeCountIcon(int32_t count, uint32_t color);

} // namespace qm
