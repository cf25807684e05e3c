// The count icon's description and the colour rules of the tray.
#include "notify/uCountIcon.h"

#include "config/uColorText.h"

namespace qm {

// The low byte is red: 0x0080FF gives red 255, green 128 and blue 0.
TRgb ColorToRgb(uint32_t color) {
    return {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
            static_cast<uint8_t>((color >> 16) & 0xFF)};
}

uint32_t AccountColor(const std::string& text) {
    const uint32_t color = TextToColor(text, kColorGray);
    return color == kColorLime ? kColorDarkLime : color;
}

// The named cases come before the formula because it would judge some of them otherwise: gray's
// mean is exactly 128, which is not below 128, and DarkLime's mean is 83.
bool IsDarkColor(uint32_t color) {
    switch (color) {
    case kColorBlack:
    case kColorMaroon:
    case kColorRed:
    case kColorGreen:
    case kColorOlive:
    case kColorNavy:
    case kColorPurple:
    case kColorTeal:
    case kColorGray:
    case kColorBlue:
    case kColorFuchsia:
        return true;
    case kColorDarkLime:
    case kColorYellow:
    case kColorSilver:
    case kColorAqua:
    case kColorWhite:
        return false;
    default: {
        const TRgb rgb = ColorToRgb(color);
        // This is an integer mean: 0x404080 gives (128 + 64 + 64) / 3 = 85, so the colour is dark.
        return (rgb.Red + rgb.Green + rgb.Blue) / 3 < 128;
    }
    }
}

uint32_t BlendColors(uint32_t a, uint32_t b) {
    const TRgb x = ColorToRgb(a), y = ColorToRgb(b);
    // The sum is taken as int, so 255 and 255 give 255 without wrapping.
    const auto mean = [](uint8_t p, uint8_t q) { return static_cast<uint32_t>((p + q) / 2); };
    const uint32_t red = mean(x.Red, y.Red), green = mean(x.Green, y.Green),
                   blue = mean(x.Blue, y.Blue);
    // The channels are packed back as 0x00BBGGRR, so red 0x0000FF and blue 0xFF0000 give 0x7F007F.
    return red | (green << 8) | (blue << 16);
}

TCountIcon DescribeCountIcon(int32_t count, uint32_t color) {
    TCountIcon icon;
    icon.Count = count;
    icon.Color = color;
    // Zero and negative counts also get the ellipse, and 10 and up get the rectangle.
    icon.Shape = count <= 9 ? TCountShape::Ellipse : TCountShape::Rectangle;
    icon.Text = std::to_string(count);
    icon.TextColor = IsDarkColor(color) ? kColorWhite : kColorBlack;
    return icon;
}

} // namespace qm
