// The count icon's description and the colour rules behind it.
#include "notify/uCountIcon.h"

#include "config/uColorText.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(CountIcon, DarkColorsByNameThenByTheirMean) {
    struct TCase {
        uint32_t Color;
        bool Dark;
    };
    const TCase cases[] = {
        // Named: gray and fuchsia are dark and the darker lime light, whatever their mean.
        {kColorGray, true},
        {kColorFuchsia, true},
        {kColorDarkLime, false},
        {kColorNavy, true},
        {kColorBlack, true},
        {kColorYellow, false},
        {kColorAqua, false},
        {kColorSilver, false},
        {kColorWhite, false},
        // Others by the mean of red, green and blue, rounded down.
        {0x7F8080, true},  // 383 / 3 = 127
        {0x818080, false}, // 385 / 3 = 128
        {0xC0DCC0, false},
        {0x302010, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsDarkColor(c.Color), c.Dark) << std::hex << c.Color;
}

TEST(CountIcon, BlendAveragesEachChannelOnItsOwn) {
    EXPECT_EQ(BlendColors(kColorRed, kColorBlue), 0x7F007Fu);
    EXPECT_EQ(BlendColors(kColorNavy, kColorNavy), kColorNavy);
    // Green 1 and green 0 blend to green 0: nothing spills into red.
    EXPECT_EQ(BlendColors(0x000100, 0x000000), 0x000000u);
    EXPECT_EQ(BlendColors(0xFFFFFF, 0x000001), 0x7F7F80u);
}

TEST(CountIcon, AccountColorNeverTheTransparentLime) {
    EXPECT_EQ(AccountColor("clLime"), kColorDarkLime);
    EXPECT_EQ(AccountColor("CLLIME"), kColorDarkLime);
    EXPECT_EQ(AccountColor("$0000FF00"), kColorDarkLime);
    EXPECT_EQ(AccountColor("clNavy"), kColorNavy);
    EXPECT_EQ(AccountColor("$00123456"), 0x123456u);
    EXPECT_EQ(AccountColor(""), kColorGray);
    EXPECT_EQ(AccountColor("sky blue"), kColorGray);
    EXPECT_EQ(ColorToRgb(0x123456), (TRgb{0x56, 0x34, 0x12}));
}

TEST(CountIcon, ShapeAndTextColourFollowTheCountAndTheColour) {
    const TCountIcon nine = DescribeCountIcon(9, kColorYellow);
    EXPECT_EQ(nine.Shape, TCountShape::Ellipse);
    EXPECT_EQ(nine.Text, "9");
    EXPECT_EQ(nine.TextColor, kColorBlack);
    EXPECT_EQ(nine.Color, kColorYellow);

    const TCountIcon twelve = DescribeCountIcon(12, kColorNavy);
    EXPECT_EQ(twelve.Shape, TCountShape::Rectangle);
    EXPECT_EQ(twelve.Text, "12");
    EXPECT_EQ(twelve.TextColor, kColorWhite);
    EXPECT_EQ(DescribeCountIcon(10, kColorNavy).Shape, TCountShape::Rectangle);

    // The box from (3, 1) to (15, 12), right and bottom outside; text centred on x = 9.
    EXPECT_EQ(std::make_tuple(twelve.Left, twelve.Top, twelve.Right, twelve.Bottom),
              std::make_tuple(3, 1, 15, 12));
    EXPECT_EQ(TCountIcon::TextLeft(8), 5);
    EXPECT_EQ(TCountIcon::TextLeft(9), 5);
    EXPECT_EQ(TCountIcon::TextLeft(4), 7);
}

} // namespace
} // namespace qm
