// Colours as 0x00BBGGRR: the tint the tray icon gets from an account's colour.
#pragma once

#include <cstdint>

namespace qm {

// Each of red, green and blue times level/255, plus 20, capped at 255.
uint32_t TintColor(uint32_t color, int level);

} // namespace qm
