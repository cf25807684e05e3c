// The balloon notice's title and the cutting of long texts.
#include "notify/uBalloon.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Balloon, TitleNamesTheProductOnce) {
    EXPECT_EQ(BalloonNotice("Important", "x").Title, "Quillmarsh - Important");
    EXPECT_EQ(BalloonNotice("Quillmarsh", "x").Title, "Quillmarsh");
    EXPECT_EQ(BalloonNotice("Quillmarsh - Error", "x").Title, "Quillmarsh - Error");
    // A long title is cut to what a balloon holds, after the product name went in front.
    const TBalloonNotice notice = BalloonNotice(std::string(80, 't'), "x");
    EXPECT_EQ(notice.Title, "Quillmarsh - " + std::string(50, 't'));
}

TEST(Balloon, LongTextIsCutAndMarked) {
    struct TCase {
        size_t Length;
        std::string Expected;
    };
    const TCase cases[] = {
        {255, std::string(255, 'a')}, // the longest text kept whole
        {256, std::string(250, 'a') + " ..."},
        {300, std::string(250, 'a') + " ..."},
        {0, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BalloonNotice("t", std::string(c.Length, 'a')).Text, c.Expected) << c.Length;
}

TEST(Balloon, CountsCharactersNotBytes) {
    // 255 two-byte characters fit; 256 are cut after 250, never inside a character.
    std::string text;
    for (int i = 0; i < 255; ++i)
        text += "\xC3\xA9";
    EXPECT_EQ(BalloonNotice("t", text).Text, text);
    const std::string cut = BalloonNotice("t", text + "\xC3\xA9").Text;
    EXPECT_EQ(cut, text.substr(0, 500) + " ...");
}

} // namespace
} // namespace qm
