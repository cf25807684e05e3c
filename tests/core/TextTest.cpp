// Text helpers: splitting, letter case, UTF-8 checks and cuts, bidi marks, width fitting.
#include "core/uText.h"
#include "core/uTextWidth.h"
#include "core/uUtf8.h"

#include "support/TRecordingHost.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Split, BeforeAndAfterTheFirstSeparator) {
    struct TCase {
        const char* text;
        const char* separator;
        const char* before;
        const char* after;
    };
    const TCase cases[] = {
        {"POP3:110", ":", "POP3", "110"},
        {"no separator", ":", "no separator", ""},
        {"host:110:extra", ":", "host", "110:extra"},
        {"12 UID-abc def", " ", "12", "UID-abc def"},
        {":lead", ":", "", "lead"},
        {"", ":", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitBefore(c.text, c.separator), c.before) << c.text;
        EXPECT_EQ(SplitAfter(c.text, c.separator), c.after) << c.text;
    }
}

TEST(AsciiCase, FoldsOnlyLettersAToZ) {
    EXPECT_TRUE(SameTextAscii("Ann@Example.ORG", "ann@example.org"));
    EXPECT_FALSE(SameTextAscii("\xc3\xa9", "\xc3\x89")); // é and É differ here
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    EXPECT_EQ(ToUpperAscii("caf\xc3\xa9-x"), "CAF\xc3\xa9-X");
    EXPECT_EQ(ToLowerAscii("MIXED Case 1"), "mixed case 1");
}

// Every bidirectional control is shown as a mark, so that a name cannot hide its real end;
// the characters beside them, letters of right-to-left scripts included, stay.
TEST(MarkBidiControls, ShowsEveryOverrideIsolateAndMark) {
    struct TCase {
        const char *text, *shown;
    };
    const TCase cases[] = {
        {"invoice\u202Efdp.sh", "invoice<U+202E>fdp.sh"},
        {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
        {"a\u2066b\u2067c\u2068d\u2069", "a<U+2066>b<U+2067>c<U+2068>d<U+2069>"},
        {"\u200E\u200F\u061C", "<U+200E><U+200F><U+061C>"},
        {"plain text", "plain text"},
        // Neighbours that are not controls: dashes, quotes, zero-width joiner, Arabic letters.
        {"\u2013\u201C\u200D\u2065\u206A\u0627\u061B\u061D",
         "\u2013\u201C\u200D\u2065\u206A\u0627\u061B\u061D"},
        // A sequence cut short at the end, and stray bytes, stay as they are.
        {"x\xE2\x80", "x\xE2\x80"},
        {"\xE2\xAE\xD8", "\xE2\xAE\xD8"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MarkBidiControls(c.text), c.shown) << c.text;
}

TEST(Utf8, ValidationAndWindows1252) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"caf\xe9", false},
        {"\xc0\xaf", false},         // overlong "/"
        {"\xed\xa0\x80", false},     // surrogate
        {"\xe2\x82", false},         // truncated
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidUtf8(text), valid) << text;

    EXPECT_EQ(Windows1252ToUtf8("caf\xe9 \x80 \x93q\x94 \x81"),
              "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xc2\x81");
    EXPECT_EQ(EnsureUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(EnsureUtf8("caf\xe9"), "caf\xc3\xa9");
}

// Cut text ends with an ellipsis, fits the limit and never splits a character.
TEST(Utf8, CutWithEllipsisMarksTheCut) {
    const std::tuple<std::string, size_t, std::string> cases[] = {
        {"short", 10, "short"},
        {"aaaaaaaaaa", 10, "aaaaaaaaaa"},
        {"aaaaaaaaaaa", 10, "aaaaaaa\xe2\x80\xa6"},
        {"aaaaaa\xc3\xa9"
         "bbb",
         10, "aaaaaa\xe2\x80\xa6"},
        {"aaaaa\xe2\x82\xac\xe2\x82\xac", 10, "aaaaa\xe2\x80\xa6"},
    };
    for (const auto& [text, limit, cut] : cases) {
        EXPECT_EQ(CutWithEllipsis(text, limit), cut) << text;
        EXPECT_TRUE(IsValidUtf8(CutWithEllipsis(text, limit))) << text;
    }
}

// A cut by bytes backs off to the start of the character it would split; a cut by
// characters counts each lead byte with its continuation bytes as one.
TEST(Utf8, CutsNeverSplitACharacter) {
    const std::tuple<std::string, size_t, std::string> byBytes[] = {
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {"ab\xc3\xa9", 3, "ab"},
        {"ab\xc3\xa9", 4, "ab\xc3\xa9"},
        {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80x", 3, ""},
    };
    for (const auto& [text, limit, cut] : byBytes)
        EXPECT_EQ(CutUtf8Bytes(text, limit), cut) << text << " " << limit;
    const std::tuple<std::string, size_t, std::string> byCharacters[] = {
        {"abc", 5, "abc"},
        {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", 4, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xe2\x82\xac\xe2\x82\xac", 1, "\xe2\x82\xac"},
        {"\x80\x80"
         "a",
         1, "\x80\x80"}, // stray continuation bytes stay with the byte before
    };
    for (const auto& [text, count, cut] : byCharacters)
        EXPECT_EQ(CutUtf8Characters(text, count), cut) << text << " " << count;
}

// Each line is read on its own: a Latin-1 line does not turn UTF-8 lines into mojibake.
TEST(Utf8, EncodingIsDecidedLineByLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"jos\xc3\xa9\r\ncaf\xe9\r\n", "jos\xc3\xa9\r\ncaf\xc3\xa9\r\n"},
        {"caf\xe9\njos\xc3\xa9", "caf\xc3\xa9\njos\xc3\xa9"}, // last line without LF
        {"\x80\n\n\xe2\x82\xac\n", "\xe2\x82\xac\n\n\xe2\x82\xac\n"},
        {"all UTF-8 \xc3\xa9\r\n", "all UTF-8 \xc3\xa9\r\n"},
        {"", ""},
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(EnsureUtf8Lines(text), utf8) << text;
}

TEST(FitToWidth, PadsNarrowTextAndCutsWideText) {
    test::TRecordingHost host; // 6 pixels per byte
    EXPECT_EQ(PadToWidth(host, "ab", 30), "ab   ");
    EXPECT_EQ(PadToWidth(host, "abcdef", 30), "abcdef");
    EXPECT_EQ(CutToWidth(host, "abcdef", 20), "abc");
    EXPECT_EQ(CutToWidth(host, "abc", 0), "");
    EXPECT_EQ(FitToWidth(host, "ab", 25), "ab   ");
    EXPECT_EQ(FitToWidth(host, "abcdef", 25), "abcd");
    // Cutting removes whole characters: 4 bytes fit, but the fourth is half of an "é".
    const std::string cut = CutToWidth(host, "a\xc3\xa9\xc3\xa9", 24);
    EXPECT_EQ(cut, "a\xc3\xa9");
}

} // namespace
} // namespace qm
