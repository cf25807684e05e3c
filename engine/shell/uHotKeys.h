// The four system-wide hot keys as the options file stores them: which key combination each
// is, and which action it performs.
#pragma once

#include "config/uConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// A key with its modifiers; KeyCode is a Windows virtual key code (0x78 is F9), which the
// desktop's hot-key service maps to its own key symbols.
struct THotKey {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    int32_t KeyCode = 0;
    bool operator==(const THotKey&) const = default;
};

// A stored shortcut value: 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt, the rest the key code.
// 0 means no hot key.
std::optional<THotKey> DecodeHotKey(int32_t value);

// The X key symbol of a Windows virtual key code: letters give their lower-case symbol, digits
// and punctuation the unshifted character's, the rest the named key's (F9 is 0xffc6). 0 for a
// code without an X key (mouse buttons, IME keys, codes above 0xff).
uint32_t XKeySymbol(int32_t keyCode);

// How a user reads the combination: "Ctrl+Alt+F9", "Shift+A", "Key 0xE5".
std::string HotKeyText(const THotKey& key);

// The action of hot key id (1..4); any other id uses hot key 1's.
int HotKeyActionCode(const TOptions& options, int id);

} // namespace qm
