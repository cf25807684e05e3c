// Text helpers: splitting, command lines, width fitting, UTF-8 checks and cuts, and
// address text.
#include "core/uGlobal.h"
#include "core/uHelpers.h"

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

TEST(SplitCommandLine, SplitsAtTheFirstExe) {
    struct TCase {
        const char* line;
        const char* program;
        const char* parameters;
    };
    const TCase cases[] = {
        {R"("C:\Program Files\Mail\mail.exe" /compose "x y")", R"(C:\Program Files\Mail\mail.exe)",
         R"(/compose "x y")"},
        {R"(C:\tools\a.exe b.exe -c)", R"(C:\tools\a.exe)", "b.exe -c"},
        {R"(C:\MAIL.Exe    -a   )", R"(C:\MAIL.Exe)", "-a"},
        {R"(C:\mail.exe)", R"(C:\mail.exe)", ""},
        {"thunderbird -compose", "thunderbird -compose", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const TCommandLine split = SplitCommandLine(c.line);
        EXPECT_EQ(split.Program, c.program) << c.line;
        EXPECT_EQ(split.Parameters, c.parameters) << c.line;
    }
}

TEST(SplitArguments, QuotesAndEscapesWithoutAnyShell) {
    using TWords = std::vector<std::string>;
    const std::pair<const char*, TWords> cases[] = {
        {R"(prog 'a b' "c \"d\"" e\ f)", {"prog", "a b", "c \"d\"", "e f"}},
        {R"(notify "$HOME" '$(rm -rf x)' ; `id` && x)",
         {"notify", "$HOME", "$(rm -rf x)", ";", "`id`", "&&", "x"}},
        {R"(a"b"'c'd)", {"abcd"}},
        {R"("" '')", {"", ""}},
        {R"("back\slash" \\)", {"back\\slash", "\\"}},
        {"  \t ", {}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(SplitArguments(line), words) << line;
    EXPECT_THROW(SplitArguments("prog 'unterminated"), std::runtime_error);
    EXPECT_THROW(SplitArguments("prog \"unterminated \\\""), std::runtime_error);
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

TEST(AsciiCase, FoldsOnlyLettersAToZ) {
    EXPECT_TRUE(SameTextAscii("Ann@Example.ORG", "ann@example.org"));
    EXPECT_FALSE(SameTextAscii("\xc3\xa9", "\xc3\x89")); // é and É differ here
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    EXPECT_EQ(ToUpperAscii("caf\xc3\xa9-x"), "CAF\xc3\xa9-X");
    EXPECT_EQ(ToLowerAscii("MIXED Case 1"), "mixed case 1");
}

TEST(AddressText, QuotesNamesThatNeedIt) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "ann@example.org", "ann@example.org"},
        {"Ann Lee", "ann@x.org", "Ann Lee <ann@x.org>"},
        {"O'Neil-Smith {ops}", "o@x.org", "O'Neil-Smith {ops} <o@x.org>"},
        {"Doe, John", "j@x.org", "\"Doe, John\" <j@x.org>"},
        {"J. Doe", "j@x.org", "\"J. Doe\" <j@x.org>"},
        {"J\xc3\xb6rg", "j@x.org", "\"J\xc3\xb6rg\" <j@x.org>"},
        {"say \"hi\" \\o/", "s@x.org", "\"say \\\"hi\\\" \\\\o/\" <s@x.org>"},
    };
    for (const auto& [name, address, text] : cases)
        EXPECT_EQ((TAddress{name, address}.Text()), text) << name;
}

TEST(CurrentMessage, LinesJoinWithCrLf) {
    TCurrentMessage message;
    message.Headers = {"Subject: a", " folded", "From: b@x"};
    message.Body = {"one", "", "three"};
    EXPECT_EQ(message.HeaderText(), "Subject: a\r\n folded\r\nFrom: b@x");
    EXPECT_EQ(message.BodyText(), "one\r\n\r\nthree");
    EXPECT_EQ(TCurrentMessage().HeaderText(), "");
}

} // namespace
} // namespace qm
