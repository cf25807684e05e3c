// Decoding the stored hot keys.
#include "shell/uHotKeys.h"

#include <cstdio>

namespace qm {
namespace {

// Modifier bits of a stored hot key. The key code is whatever remains once they are cleared:
// 0xC078 is Ctrl (0x4000) plus Alt (0x8000) plus 0x78, which is Ctrl+Alt+F9.
constexpr int32_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

// Windows virtual key codes with an X key symbol of a different value (X11/keysymdef.h).
struct TKeyName {
    int32_t KeyCode;
    uint32_t KeySym;
    const char* Name;
};
// Only codes outside the digit, letter, numeric-pad and function-key ranges that XKeySymbol and
// HotKeyText handle themselves. The search takes the first entry for a code.
constexpr TKeyName kNamedKeys[] = {
    {0x08, 0xff08, "Backspace"},
    {0x09, 0xff09, "Tab"},
    {0x0C, 0xff0b, "Clear"},
    {0x0D, 0xff0d, "Enter"},
    {0x13, 0xff13, "Pause"},
    {0x14, 0xffe5, "Caps Lock"},
    {0x1B, 0xff1b, "Esc"},
    {0x20, 0x0020, "Space"},
    {0x21, 0xff55, "Page Up"},
    {0x22, 0xff56, "Page Down"},
    {0x23, 0xff57, "End"},
    {0x24, 0xff50, "Home"},
    {0x25, 0xff51, "Left"},
    {0x26, 0xff52, "Up"},
    {0x27, 0xff53, "Right"},
    {0x28, 0xff54, "Down"},
    {0x29, 0xff60, "Select"},
    {0x2A, 0xff61, "Print"},
    {0x2B, 0xff62, "Execute"},
    {0x2C, 0xff61, "Print"},
    {0x2D, 0xff63, "Insert"},
    {0x2E, 0xffff, "Del"},
    {0x2F, 0xff6a, "Help"},
    {0x5D, 0xff67, "Menu"},
    {0x6A, 0xffaa, "Num *"},
    {0x6B, 0xffab, "Num +"},
    {0x6C, 0xffac, "Num ,"},
    {0x6D, 0xffad, "Num -"},
    {0x6E, 0xffae, "Num ."},
    {0x6F, 0xffaf, "Num /"},
    {0x90, 0xff7f, "Num Lock"},
    {0x91, 0xff14, "Scroll Lock"},
    // The US layout's punctuation keys (VK_OEM_1 ...).
    {0xBA, 0x003b, ";"},
    {0xBB, 0x003d, "="},
    {0xBC, 0x002c, ","},
    {0xBD, 0x002d, "-"},
    {0xBE, 0x002e, "."},
    {0xBF, 0x002f, "/"},
    {0xC0, 0x0060, "`"},
    {0xDB, 0x005b, "["},
    {0xDC, 0x005c, "\\"},
    {0xDD, 0x005d, "]"},
    {0xDE, 0x0027, "'"},
};

// Linear search. Returns nullptr for a code the table lacks, which callers turn into 0 or a "Key
// 0x.." text.
const TKeyName* FindNamedKey(int32_t keyCode) {
    for (const TKeyName& key : kNamedKeys)
        if (key.KeyCode == keyCode) return &key;
    return nullptr;
}

} // namespace

uint32_t XKeySymbol(int32_t keyCode) {
    if (keyCode >= '0' && keyCode <= '9') return static_cast<uint32_t>(keyCode);
    if (keyCode >= 'A' && keyCode <= 'Z') return static_cast<uint32_t>(keyCode - 'A' + 'a');
    // The numeric pad 0x60..0x69 maps in order from 0xffb0, so 0x65 gives 0xffb5. F1..F24
    // (0x70..0x87) map from 0xffbe: F9 is 0x78, and 0xffbe + 8 = 0xffc6.
    if (keyCode >= 0x60 && keyCode <= 0x69) return 0xffb0 + static_cast<uint32_t>(keyCode - 0x60);
    if (keyCode >= 0x70 && keyCode <= 0x87) return 0xffbe + static_cast<uint32_t>(keyCode - 0x70);
    const TKeyName* named = FindNamedKey(keyCode);
    return named ? named->KeySym : 0;
}

// Modifiers are always written in the order Ctrl, Shift, Alt, whatever the order of their bits.
std::string HotKeyText(const THotKey& key) {
    std::string text;
    if (key.Ctrl) text += "Ctrl+";
    if (key.Shift) text += "Shift+";
    if (key.Alt) text += "Alt+";
    const int32_t code = key.KeyCode;
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        text += static_cast<char>(code);
    else if (code >= 0x60 && code <= 0x69)
        text += "Num " + std::to_string(code - 0x60);
    else if (code >= 0x70 && code <= 0x87)
        text += "F" + std::to_string(code - 0x70 + 1);
    else if (const TKeyName* named = FindNamedKey(code))
        text += named->Name;
    else {
        char hex[16];
        // An unnamed code is shown in upper-case hex, for example 229 as "Key 0xE5".
        std::snprintf(hex, sizeof hex, "Key 0x%X", static_cast<unsigned>(code));
        text += hex;
    }
    return text;
}

std::optional<THotKey> DecodeHotKey(int32_t value) {
    // Only the value 0 means no hot key. A value holding just modifier bits, such as 0x2000, still
    // decodes, as Shift with key code 0.
    if (value == 0) return std::nullopt;
    THotKey key;
    key.Shift = (value & kShift) != 0;
    key.Ctrl = (value & kCtrl) != 0;
    key.Alt = (value & kAlt) != 0;
    // Bits above 0x8000 are not cleared and stay part of KeyCode.
    key.KeyCode = value & ~(kShift | kCtrl | kAlt);
    return key;
}

int HotKeyActionCode(const TOptions& options, int id) {
    // Ids 1..4 map to slots 0..3. Any other id, such as 0 or 5, reads slot 0.
    return options.HotKeyAction[id >= 1 && id <= 4 ? id - 1 : 0];
}

} // namespace qm
