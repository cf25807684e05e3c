// The stored password encoding and the colour text form.
#include "config/uColorText.h"
#include "config/uPasswordEncoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

// Strips the first and last characters, the angle brackets. The text must hold at least two
// characters, which EncodePassword's output always does here.
std::string Inner(const std::string& stored) {
    return stored.substr(1, stored.size() - 2);
}

// Each length from 0 to 255 gets its own bytes from (i*37 + length) & 0xFF; for length 3 these are
// 3, 40 and 77. The result must decode back, sit between angle brackets, and have an inner part of
// base64 characters whose length is a multiple of 4.
TEST(PasswordEncoding, EveryByteAndEveryLengthRoundTrips) {
    for (size_t length = 0; length <= 255; ++length) {
        std::string password(length, '\0');
        for (size_t i = 0; i < length; ++i)
            password[i] = static_cast<char>((i * 37 + length) & 0xFF);
        const std::string stored = EncodePassword(password);
        ASSERT_EQ(DecodePassword(stored), password) << "length " << length;
        ASSERT_EQ(stored.front(), '<');
        ASSERT_EQ(stored.back(), '>');
        ASSERT_EQ(Inner(stored).size() % 4, 0u);
        ASSERT_EQ(Inner(stored).find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << stored;
    }
    // Two 128-byte passwords cover all 256 byte values between them.
    for (int first : {0, 128}) {
        std::string password;
        for (int b = first; b < first + 128; ++b)
            password += static_cast<char>(b);
        EXPECT_EQ(DecodePassword(EncodePassword(password)), password);
    }
}

TEST(PasswordEncoding, StoredFormIsFixedAcrossVersions) {
    // Changing the scrambler's constants would make every stored password unreadable.
    EXPECT_EQ(EncodePassword("secret"), "<xMq0a1bq>");
    EXPECT_EQ(DecodePassword("<xMq0a1bq>"), "secret");
    EXPECT_EQ(DecodePassword("older"), "\xE5\x98\x90\x9F\xE2"); // the older form
    // Text without brackets is decoded byte by byte, so decoding the pieces and joining them gives
    // the same bytes as decoding the whole.
    EXPECT_EQ(DecodePassword("o") + DecodePassword("lder"), DecodePassword("older"));
}

TEST(PasswordEncoding, EmptyPasswordsAndBrokenBase64) {
    EXPECT_EQ(EncodePassword(""), "<>");
    EXPECT_EQ(DecodePassword("<>"), "");
    EXPECT_EQ(DecodePassword(""), "");
    // Decoding stops at the first "=" or the first character outside the alphabet.
    const std::string inner = Inner(EncodePassword("secret"));
    EXPECT_EQ(DecodePassword("<" + inner + "=Zm9v>"), "secret");
    EXPECT_EQ(DecodePassword("<" + inner + "!Zm9v>"), "secret");
    // A '*' after the first four characters stops decoding. Four base64 characters give three
    // bytes, hence "sec".
    EXPECT_EQ(DecodePassword("<" + inner.substr(0, 4) + "*" + inner.substr(4) + ">"), "sec");
    // Junk and NUL bytes inside the brackets must not throw.
    EXPECT_NO_THROW(DecodePassword("<\xFF\x00<>"));
}

TEST(PasswordEncoding, PasswordsOf256BytesAreRefused) {
    // 255 bytes is the longest password accepted; one more throws std::invalid_argument.
    EXPECT_THROW(EncodePassword(std::string(256, 'p')), std::invalid_argument);
    EXPECT_NO_THROW(EncodePassword(std::string(255, 'p')));
}

// 0x0000FF is named clRed, so red is the low byte. A colour with no name is written as "$" and
// eight hex digits, high byte included (0xFF00000F becomes $FF00000F).
TEST(ColorText, NamedColoursAndHexadecimalText) {
    struct TCase {
        uint32_t Color;
        const char* Text;
    };
    const TCase cases[] = {
        {0x000000, "clBlack"},     {0x0000FF, "clRed"},        {0x00FF00, "clLime"},
        {0x0000F900, "clLime"},    {0xC0DCC0, "clMoneyGreen"}, {0xF0FBFF, "clCream"},
        {0xA4A0A0, "clMedGray"},   {0x808080, "clGray"},       {0x123456, "$00123456"},
        {0xFF00000F, "$FF00000F"}, {0x00ABCDEF, "$00ABCDEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorToText(c.Color), c.Text) << std::hex << c.Color;
}

// Names are read regardless of case, and "$" and "0x" both mark hex; decimal 4210752 is 0x404040.
// Unknown names, empty text and a bare "$" give the fallback passed in.
TEST(ColorText, ReadingNamesNumbersAndAnythingElse) {
    struct TCase {
        const char* Text;
        uint32_t Color;
    };
    const TCase cases[] = {
        {"clLime", 0x00FF00},     {"CLRED", 0x0000FF},  {"clSkyBlue", 0xF0CAA6},
        {"$00123456", 0x123456},  {"0x00FF", 0x0000FF}, {"4210752", 0x404040},
        {"clNoSuch", kColorGray}, {"", kColorGray},     {"$", kColorGray},
        {"blue", kColorGray},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToColor(c.Text, kColorGray), c.Color) << c.Text;
    // The loop covers 256 grey steps of 0x010101. Each written text must read back to the same
    // colour, and 0x1234 is not among the steps, so a fallback would show.
    for (uint32_t color = 0; color <= 0xFFFFFF; color += 0x010101) {
        const std::string text = ColorToText(color);
        EXPECT_EQ(TextToColor(text, 0x1234), color) << text;
    }
}

} // namespace
} // namespace qm
