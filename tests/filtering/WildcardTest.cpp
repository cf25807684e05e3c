// The wildcard matcher: chosen cases, and random texts and patterns checked against a plain
// backtracking matcher (the shared reference).
#include "filtering/uRules.h"
#include "support/TReferenceWildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qm {
namespace {

bool ReferenceMatch(std::string_view text, std::string_view pattern) {
    return TReferenceWildcard().Match(text, pattern);
}

TEST(WildcardMatch, ChosenCases) {
    const struct {
        const char* Text;
        const char* Pattern;
        bool Expected;
    } cases[] = {
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"", "**", true},
        {"", "?", false},
        {"", "*?", false},
        {"anything at all", "*", true},
        {"A", "a*", true},
        {"a", "a?", false},
        {"ab", "a**b", true},
        {"xspamx", "spam", false},
        {"xspamx", "*spam*", true},
        {"spam", "*spam*", true},
        {"user@EXAMPLE.com", "*@example.COM", true},
        {"user@example.com ", "*@example.com", false},
        {"line1\r\nline2\r\n", "line1*line2?\n", true},
        {"abcabd", "*ab?", true},
        {"abcabd", "*ab?c", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppix", false},
        {"aaa", "*a*a*a", true},
        {"ab", "a*ab", false}, // the text after a star may not reuse what came before it
        {"aa", "a*a", true},
        {"aaa", "*a*a*a*a", false},
        {"a*b", "a?b", true},
        {"a?b", "a\\?b", false}, // no escape character
        // '?' is one character: a UTF-8 sequence or a stray byte of another encoding.
        {"é", "?", true},
        {"é", "??", false},
        {"héllo", "h?llo", true},
        {"a\xFF"
         "b",
         "a?b", true},
        {"\xC3"
         "b",
         "??", true},
        {"€uro", "?uro", true},
        {"😀", "?", true},
        // Only A-Z fold: accented letters compare exactly.
        {"Été", "é*", false},
        {"été", "éT?", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.Text, c.Pattern), c.Expected)
            << "'" << c.Text << "' / '" << c.Pattern << "'";
        EXPECT_EQ(ReferenceMatch(c.Text, c.Pattern), c.Expected)
            << "reference: '" << c.Text << "' / '" << c.Pattern << "'";
    }
}

// Random texts and patterns over letters in both cases, a two-byte character, a stray
// continuation byte (which joins a preceding lead byte into one character) and the two
// special characters.
TEST(WildcardMatch, AgreesWithTheReferenceMatcher) {
    const std::string textPieces[] = {"a", "A", "b", "\xC3\xA9", "\xC3", "\xA9", "\r\n"};
    const std::string patternPieces[] = {"a",    "A", "b", "\xC3\xA9", "\xC3",
                                         "\xA9", "*", "*", "?",        "?"};
    std::mt19937 random(20240607);
    auto build = [&](const auto& pieces, size_t maxPieces) {
        std::string text;
        const size_t count = random() % (maxPieces + 1);
        for (size_t i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        return text;
    };
    int matches = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string text = build(textPieces, 9);
        const std::string pattern = build(patternPieces, 7);
        const bool expected = ReferenceMatch(text, pattern);
        matches += expected;
        ASSERT_EQ(WildcardMatch(text, pattern), expected)
            << "text '" << text << "' pattern '" << pattern << "'";
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    EXPECT_GT(matches, 2000);
    EXPECT_LT(matches, 38000);
}

// Patterns that make a backtracking matcher take exponential time finish at once.
TEST(WildcardMatch, ManyStarsOnLongTexts) {
    const std::string text(20000, 'a');
    EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(WildcardMatch(text + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
    std::string questions;
    for (int i = 0; i < 30; ++i)
        questions += "*?";
    EXPECT_FALSE(WildcardMatch(text, questions + "*x"));
    EXPECT_TRUE(WildcardMatch(text, questions + "*"));
}

} // namespace
} // namespace qm
