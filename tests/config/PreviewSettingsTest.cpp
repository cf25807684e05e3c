// The preview window's settings: defaults, what is written and read back, damaged values,
// and where windows open beside each other.
#include "config/uPreviewSettings.h"

#include "core/uIniFile.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::TTempFolder;

namespace {

// The text is put under a [Preview] header, so each test gives only that section's lines.
TPreviewSettings Read(const std::string& section) {
    TIniFile ini;
    ini.Parse("[Preview]\n" + section);
    return ReadPreviewSettings(ini);
}

} // namespace

TEST(PreviewSettingsTest, DefaultsAndRoundTrip) {
    const TPreviewSettings defaults = Read("");
    EXPECT_TRUE(defaults.ReadOnly);
    EXPECT_EQ(defaults.Width, 592);
    EXPECT_EQ(defaults.Height, 449);
    // Left, Top and FontColor all default to zero.
    EXPECT_FALSE(defaults.Left || defaults.Top || defaults.FontColor);
    EXPECT_EQ(defaults.FontName, "Courier New");
    EXPECT_EQ(defaults.FontSize, 8);
    EXPECT_EQ(defaults.FontCharset, 1);
    EXPECT_EQ(FontStyleText(defaults), "");

    TPreviewSettings s;
    s.ReadOnly = false;
    s.Width = 800;
    s.Height = 600;
    s.Maximized = true;
    s.Left = -10;
    s.Top = 20;
    s.FontName = "DejaVu Sans Mono";
    s.FontSize = 12;
    s.FontColor = 0x0000FF;
    s.Bold = s.StrikeOut = true;
    s.FontCharset = 0;
    s.Tab = 1;
    TIniFile ini;
    // With true as the third argument, every field is written, so reading back must give a record
    // equal to s as a whole.
    WritePreviewSettings(ini, s, true);
    EXPECT_NE(ini.Text().find("FontStyle=fsBold,fsStrikeOut"), std::string::npos);
    EXPECT_EQ(ReadPreviewSettings(ini), s);

    // A maximised window keeps the size stored before.
    TIniFile kept;
    kept.Parse("[Preview]\nWidth=700\nHeight=500\n");
    // With false as the third argument, the stored Width and Height stay at 700 and 500 instead of
    // taking s's 800 and 600.
    WritePreviewSettings(kept, s, false);
    EXPECT_EQ(ReadPreviewSettings(kept).Width, 700);
    EXPECT_EQ(ReadPreviewSettings(kept).Height, 500);
}

TEST(PreviewSettingsTest, DamagedValuesKeepTheWindowUsable) {
    // A width of 10 is raised to kPreviewMinWidth, and a height of 99999 becomes
    // kPreviewDesignHeight. FontSize 0 returns to 8, a negative colour and Tab 7 become 0, and
    // unreadable Left becomes 0. An empty font name takes the default, and the unknown style
    // fsBogus is skipped while fsItalic is kept.
    const TPreviewSettings s = Read("Width=10\nHeight=99999\nFontSize=0\nFontColor=-5\nTab=7\n"
                                    "Left=abc\nFontName=\nFontStyle=[fsItalic, fsBogus]\n");
    EXPECT_EQ(s.Width, kPreviewMinWidth);
    EXPECT_EQ(s.Height, kPreviewDesignHeight);
    EXPECT_EQ(s.FontSize, 8);
    EXPECT_FALSE(s.FontColor);
    EXPECT_EQ(s.Tab, 0);
    EXPECT_FALSE(s.Left);
    EXPECT_EQ(s.FontName, "Courier New");
    EXPECT_TRUE(s.Italic);
    EXPECT_FALSE(s.Bold);
}

TEST(PreviewSettingsTest, SavingKeepsTheOtherSections) {
    TTempFolder dir;
    dir.Write("Quillmarsh.ini", "[Options]\nNumAccounts=2\n[Preview]\nWidth=700\n");
    const std::string path = dir.File("Quillmarsh.ini");
    TPreviewSettings s;
    s.Tab = 1;
    // The save merges into the existing file: the Options section survives, and the stored Width
    // of 700 stays because the third argument is false.
    SavePreviewSettings(path, s, false);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadInteger("Options", "NumAccounts", 0), 2);
    EXPECT_EQ(LoadPreviewSettings(path).Tab, 1);
    EXPECT_EQ(LoadPreviewSettings(path).Width, 700);
}

TEST(PreviewSettingsTest, PlacesWindowsSoThatNoneCoversAnother) {
    const TScreenRect screen{0, 0, 1280, 800};
    TPreviewSettings s;
    // Default: the work area's bottom-right corner.
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {}), (TScreenPoint{688, 351}));
    s.Left = 100;
    s.Top = 100;
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {}), (TScreenPoint{100, 100}));
    // Each window already at the place pushes the new one 32 down and 32 right: 100 becomes 132,
    // then 164.
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {{100, 100}}), (TScreenPoint{132, 132}));
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {{100, 100}, {132, 132}}),
              (TScreenPoint{164, 164}));
    // Past the bottom: 72 right and to the top.
    s.Top = 330;
    // The next place, a Top of 362, would end at 811, past 800, so Top goes to 0 and Left moves 72
    // right to 172.
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {{100, 330}}), (TScreenPoint{172, 0}));
    // Past the right edge: to the left edge, 40 further down.
    s.Left = 680;
    s.Top = 10;
    // The next place, a Left of 712, would end at 1304, past 1280, so Left goes to 0 and Top is 10
    // + 32 + 40 = 82.
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, {{680, 10}}), (TScreenPoint{0, 82}));
    // Every place taken: the corner after 100 steps.
    std::vector<TScreenPoint> everywhere;
    TScreenPoint p{680, 10};
    everywhere.push_back(p);
    for (int i = 0; i < 100; ++i) {
        s.Left = p.Left;
        s.Top = p.Top;
        p = PlacePreviewWindow(s, 592, 449, screen, {p});
        everywhere.push_back(p);
    }
    s.Left = 680;
    s.Top = 10;
    // When all 101 places reached by repeated stepping are taken, the call gives up and returns
    // the point 0, 0.
    EXPECT_EQ(PlacePreviewWindow(s, 592, 449, screen, everywhere), (TScreenPoint{0, 0}));
}
