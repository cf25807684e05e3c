// Tinting a colour by a level.
#include "core/uColors.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm {
namespace {

TEST(TintColor, ScalesEachComponentAndCaps) {
    // The cases show each component scaled by level / 255, raised by 0x14 and capped at 0xFF: blue
    // 0xFF at level 128 gives 0x80 + 0x14 = 0x94, and level 0 leaves every component at 0x14.
    const std::tuple<uint32_t, int, uint32_t> cases[] = {
        {0x000000, 255, 0x141414}, {0xFFFFFF, 255, 0xFFFFFF}, {0x0000FF, 128, 0x141494},
        {0xFF8000, 0, 0x141414},   {0x102030, 255, 0x243444},
    };
    for (const auto& [color, level, tinted] : cases)
        EXPECT_EQ(TintColor(color, level), tinted) << std::hex << color << " level " << level;
}

} // namespace
} // namespace qm
