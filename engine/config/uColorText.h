// The text form of colours in the options file: a colour name such as "clRed", or "$"
// and eight hexadecimal digits of the 00BBGGRR value.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

constexpr uint32_t kColorGray = 0x00808080;
// The slightly darker green that is also written "clLime".
constexpr uint32_t kColorDarkLime = 0x0000F900;

// The colour's name, else "$" and eight upper-case hexadecimal digits.
std::string ColorToText(uint32_t color);
// A colour name (any letter case) or a number ("$" or "0x" hexadecimal, or decimal);
// defaultColor for anything else.
uint32_t TextToColor(const std::string& text, uint32_t defaultColor);

} // namespace qm
