// The stored hot keys: their key combinations and their actions.
#include "shell/uHotKeys.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(HotKeys, ModifierBitsAndTheKeyCode) {
    EXPECT_EQ(DecodeHotKey(0), std::nullopt);
    EXPECT_EQ(DecodeHotKey(0x8078), (THotKey{false, false, true, 0x78})); // Alt+F9
    EXPECT_EQ(DecodeHotKey(0x6041), (THotKey{true, true, false, 0x41}));  // Shift+Ctrl+A
    EXPECT_EQ(DecodeHotKey(0xE17B), (THotKey{true, true, true, 0x17B}));
}

TEST(HotKeys, OutsideOneToFourTheFirstHotKeysActionIsUsed) {
    TOptions options;
    for (int i = 0; i < 4; ++i)
        options.HotKeyAction[i] = 10 + i;
    EXPECT_EQ(HotKeyActionCode(options, 1), 10);
    EXPECT_EQ(HotKeyActionCode(options, 3), 12);
    EXPECT_EQ(HotKeyActionCode(options, 4), 13);
    EXPECT_EQ(HotKeyActionCode(options, 0), 10);
    EXPECT_EQ(HotKeyActionCode(options, 5), 10);
}

// The stored Windows key codes as X key symbols (X11/keysymdef.h values), and how the
// combination is named to the user.
TEST(HotKeys, WindowsKeyCodesMapToXKeySymbols) {
    const struct {
        int32_t KeyCode;
        uint32_t KeySym;
        const char* Text;
    } cases[] = {
        {0x41, 0x61, "A"},       // letters: the lower-case symbol
        {0x5A, 0x7a, "Z"},       //
        {0x30, 0x30, "0"},       // digits
        {0x70, 0xffbe, "F1"},    //
        {0x78, 0xffc6, "F9"},    //
        {0x87, 0xffd5, "F24"},   //
        {0x60, 0xffb0, "Num 0"}, // keypad
        {0x6B, 0xffab, "Num +"}, //
        {0x2E, 0xffff, "Del"},   // named keys
        {0x24, 0xff50, "Home"},  //
        {0x20, 0x20, "Space"},   //
        {0xBD, 0x2d, "-"},       // punctuation of the US layout
        {0xDE, 0x27, "'"},       //
        {0x01, 0, "Key 0x1"},    // a mouse button: no key
        {0x17B, 0, "Key 0x17B"}, // beyond the byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XKeySymbol(c.KeyCode), c.KeySym) << std::hex << c.KeyCode;
        EXPECT_EQ(HotKeyText({false, false, false, c.KeyCode}), c.Text);
    }
    EXPECT_EQ(HotKeyText(*DecodeHotKey(0xE078)), "Ctrl+Shift+Alt+F9");
}

} // namespace
} // namespace qm
