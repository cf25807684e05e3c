// The interface state: reading with defaults and limits, the round trip through the options
// file, and where the main window opens.
#include "config/uInterfaceState.h"
#include "core/uIniFile.h"

#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace qm;

namespace {

TInterfaceState Read(const std::string& text) {
    TIniFile ini;
    ini.Parse(text);
    return ReadInterfaceState(ini);
}

const TScreenRect kWorkArea{0, 0, 1920, 1050}; // a 1920 x 1080 screen less its panel

} // namespace

TEST(InterfaceState, NoSectionOpensTheDesignedWindowInTheBottomRightCorner) {
    const TInterfaceState state = Read("");
    EXPECT_EQ(state, TInterfaceState());
    EXPECT_EQ(PlaceMainWindow(state, kWorkArea, {kWorkArea}),
              (TScreenRect{1920 - 700, 1050 - 554, 700, 554}));
}

TEST(InterfaceState, StoredValuesAreKeptAndBadOnesBroughtIntoRange) {
    const TInterfaceState state =
        Read("[Position]\nWidth=300\nHeight=5000\nSortColumn=2\nSortDirection=-1\nColumn2=0\n"
             "Column3=-7\nColumn4=x\nOptionTree=200\n[Info]\nTab=1\nColumn1=33\n");
    EXPECT_EQ(state.Width, 700);
    EXPECT_EQ(state.Height, 1024);
    EXPECT_EQ(state.SortColumn, 2);
    EXPECT_EQ(state.SortDirection, -1);
    EXPECT_EQ(state.Columns, (std::array<int32_t, 5>{80, 0, 175, 100, 50})); // To hidden
    EXPECT_EQ(state.OptionTree, 200);
    EXPECT_EQ(state.RuleList, 100);
    EXPECT_EQ(state.InfoTab, 1);
    EXPECT_EQ(state.InfoColumns[0], 33);

    const TInterfaceState broken =
        Read("[Position]\nSortColumn=9\nSortDirection=0\n[Info]\nTab=7\n");
    EXPECT_EQ(broken.SortColumn, -1);
    EXPECT_EQ(broken.SortDirection, 1);
    EXPECT_EQ(broken.InfoTab, 0);
    EXPECT_EQ(Read("[Position]\nSortColumn=-2\n").SortColumn, -2); // by message status
}

TEST(InterfaceState, TheWindowIsBroughtOntoTheScreens) {
    const TScreenRect second{1920, 0, 1280, 1024};
    struct {
        int left, top;
        std::vector<TScreenRect> screens;
        int expectedLeft, expectedTop;
    } cases[] = {
        {-50, 100, {kWorkArea}, 0, 100},
        {2500, 100, {kWorkArea}, 1920 - 700, 100},   // past the right edge
        {100, 1200, {kWorkArea}, 100, 1050 - 554},   // past the bottom
        {2100, 200, {kWorkArea, second}, 2100, 200}, // on the second screen: stays
        {2100, 200, {kWorkArea}, 1920 - 700, 200},   // that screen unplugged
        {-4000, -4000, {kWorkArea, second}, 0, 0},
        {1500, 700, {kWorkArea}, 1920 - 700, 1050 - 554}, // straddling the edges: pulled in
    };
    for (const auto& c : cases) {
        TInterfaceState state;
        state.Left = c.left;
        state.Top = c.top;
        const TScreenRect placed = PlaceMainWindow(state, kWorkArea, c.screens);
        EXPECT_EQ(placed.Left, c.expectedLeft) << c.left << "," << c.top;
        EXPECT_EQ(placed.Top, c.expectedTop) << c.left << "," << c.top;
    }
}

// A screen with less room than the window's limits (a small screen, or a scale factor of 2
// that halves a 1280 x 1024 one) gets the window at its own size, wholly on it.
TEST(InterfaceState, TheWindowFitsASmallerWorkArea) {
    const TScreenRect scaled{0, 12, 640, 500};
    TInterfaceState state;
    EXPECT_EQ(PlaceMainWindow(state, scaled, {scaled}), (TScreenRect{0, 12, 640, 500}));
    state.Left = 300;
    state.Top = 200;
    state.Width = 1288;
    state.Height = 1024;
    EXPECT_EQ(PlaceMainWindow(state, scaled, {scaled}), (TScreenRect{0, 12, 640, 500}));
}

TEST(InterfaceState, SavingKeepsTheRestOfTheOptionsFile) {
    test::TTempFolder folder;
    const std::string path = folder.Path() + "Quillmarsh.ini";
    {
        std::ofstream out(path);
        out << "[Options]\r\nTimeOut=45\r\n[Position]\r\nUnknown=1\r\n";
    }
    TInterfaceState state;
    state.Left = 10;
    state.Top = 20;
    state.Width = 900;
    state.SortColumn = 3;
    state.Columns[1] = 0;
    state.InfoTab = 1;
    SaveInterfaceState(path, state);
    EXPECT_EQ(LoadInterfaceState(path), state);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadInteger("Options", "TimeOut", 0), 45);
    EXPECT_EQ(ini.ReadInteger("Position", "Unknown", 0), 1);

    // A folder where the file belongs: the reason is given, nothing else is touched.
    const std::string blocked = folder.Path() + "Blocked.ini";
    std::filesystem::create_directory(blocked);
    EXPECT_THROW(SaveInterfaceState(blocked, state), std::runtime_error);
    EXPECT_EQ(LoadInterfaceState(blocked), TInterfaceState());
}
