// The toolbar layout file: a round trip, and what is kept of a damaged or hostile file.
#include "config/uToolbarLayout.h"

#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ToolbarLayout, LayoutsRoundTripInOrder) {
    test::TTempFolder folder;
    const std::string path = folder.File("Quillmarsh.customize");
    // A missing file is not an error: reading it gives no layouts.
    EXPECT_TRUE(ReadToolbarLayouts(path).empty()); // no file yet

    const std::vector<TToolbarLayout> layouts = {
        {"Mail", true, {"actCheck", kToolbarSeparator, "actDelete", "Add sender to Allow List"}},
        {"Extra", false, {}},
    };
    WriteToolbarLayouts(path, layouts);
    EXPECT_EQ(ReadToolbarLayouts(path), layouts);
}

TEST(ToolbarLayout, ADamagedFileGivesWhatCanBeRead) {
    test::TTempFolder folder;
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "c" + std::to_string(i) + ",";
    // Count claims two billion sections, but only the sections present are read; the empty command
    // and the one with a control byte are dropped, the later section named Mail again and the one
    // with an empty name give no layout, and the 300 commands are cut to kMaxToolbarCommands.
    folder.Write("a.customize", "[Toolbars]\r\nCount=2000000000\r\n"
                                "[Toolbar1]\r\nName=Mail\r\nVisible=0\r\n"
                                "Commands=actCheck,,bad\x01name,actDelete\r\n"
                                "[Toolbar2]\r\nName=Mail\r\nCommands=other\r\n"
                                "[Toolbar3]\r\nName=\r\nCommands=x\r\n"
                                "[Toolbar4]\r\nName=Many\r\nCommands=" +
                                    many + "\r\n");
    const auto layouts = ReadToolbarLayouts(folder.File("a.customize"));
    ASSERT_EQ(layouts.size(), 2u);
    // Visible=0 reads as false.
    EXPECT_EQ(layouts[0], (TToolbarLayout{"Mail", false, {"actCheck", "actDelete"}}));
    EXPECT_EQ(layouts[1].Name, "Many");
    EXPECT_EQ(layouts[1].Commands.size(), kMaxToolbarCommands);

    // A negative count yields no layouts, even though a Toolbar1 section follows.
    folder.Write("b.customize", "[Toolbars]\r\nCount=-5\r\n[Toolbar1]\r\nName=Mail\r\n");
    EXPECT_TRUE(ReadToolbarLayouts(folder.File("b.customize")).empty());

    folder.Write("big.customize", std::string(kMaxToolbarLayoutBytes + 1, 'x'));
    // One byte over kMaxToolbarLayoutBytes makes reading throw instead of returning whatever fits.
    EXPECT_THROW(ReadToolbarLayouts(folder.File("big.customize")), std::runtime_error);
}

} // namespace
} // namespace qm
