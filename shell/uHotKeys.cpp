// Decoding the stored hot keys.
#include "shell/uHotKeys.h"

namespace qm {
namespace {

// Modifier bits that share the stored value with the key code: 0x6041 decodes as Shift plus Ctrl
// with key code 0x41.
constexpr int32_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

} // namespace

std::optional<THotKey> DecodeHotKey(int32_t value) {
    if (value == 0) return std::nullopt;
    THotKey key;
    key.Shift = (value & kShift) != 0;
    key.Ctrl = (value & kCtrl) != 0;
    key.Alt = (value & kAlt) != 0;
    key.KeyCode = value & ~(kShift | kCtrl | kAlt);
    return key;
}

int HotKeyActionCode(const TOptions& options, int id) {
    // An id outside 1 to 4 reads slot 0, the same as id 1.
    return options.HotKeyAction[id >= 1 && id <= 4 ? id - 1 : 0];
}

} // namespace qm
