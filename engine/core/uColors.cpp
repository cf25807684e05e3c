// Colours as 0x00BBGGRR.
#include "core/uColors.h"

#include <algorithm>

namespace qm {

uint32_t TintColor(uint32_t color, int level) {
    level = std::clamp(level, 0, 255);
    uint32_t result = 0;
    // Shifts 0, 8 and 16 take red, green and blue; the top byte stays 0. Component 200 at level
    // 128: 200*128/255 = 100, plus 20 gives 120.
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t component = (color >> shift) & 0xFF;
        const uint32_t tinted =
            std::min<uint32_t>(component * static_cast<uint32_t>(level) / 255 + 20, 255);
        result |= tinted << shift;
    }
    return result;
}

} // namespace qm
