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

} // namespace
} // namespace qm
