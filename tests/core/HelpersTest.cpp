// Text helpers: splitting, encoding, command lines, switch readers, width fitting,
// temporary names, colours, UTF-8 checks and address text.
#include "core/uHelpers.h"
#include "core/uMessage.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace qm {
namespace {

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
public:
    // The old value is read before setenv replaces it, so the destructor can restore it; the last
    // argument 1 lets setenv overwrite an existing value.
    TScopedEnv(const char* name, const std::string& value) : Name_(name) {
        if (const char* old = std::getenv(name)) Old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left set to an empty string.
    ~TScopedEnv() {
        if (Old_)
            setenv(Name_, Old_->c_str(), 1);
        else
            unsetenv(Name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* Name_;
    // Empty when the variable did not exist, which the destructor tells apart from an existing
    // empty value.
    std::optional<std::string> Old_;
};

// Only the first separator splits: without one the whole text is before and nothing after, and a
// leading separator leaves before empty.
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

// Runs of line ends shrink to a single line end of the same kind, so LF, CR and CR LF text each
// keep their style, including a run at the very end.
TEST(CollapseBlankLines, EveryEmptyLineDisappears) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\n\r\n\r\n", "a\r\n"}, {"a\r\n\r\n\r\n\r\n\r\nb", "a\r\nb"},
        {"a\n\n\nb\n\n", "a\nb\n"}, {"a\r\r\rb", "a\rb"},
        {"a\r\nb", "a\r\nb"},       {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CollapseBlankLines(in), out) << in;
}

TEST(Encode, ReplaceCharsAndPercentEncode) {
    // Each character listed in the set becomes the replacement, wherever it stands.
    EXPECT_EQ(ReplaceChars("a/b\\c:d", "/\\:", '_'), "a_b_c_d");
    // Only bytes in the set are encoded, as % and two upper-case hex digits; bytes are taken one
    // at a time, so 0xE9 gives %E9 whatever the text encoding.
    EXPECT_EQ(PercentEncode("a b&c%d", " &%"), "a%20b%26c%25d");
    EXPECT_EQ(PercentEncode("caf\xe9\n", "\xe9\n"), "caf%E9%0A");
    EXPECT_EQ(PercentEncode("untouched", ""), "untouched");
}

// Every bidirectional control is shown as a mark, so that a name cannot hide its real end;
// the characters beside them, letters of right-to-left scripts included, stay.
TEST(MarkBidiControls, ShowsEveryOverrideIsolateAndMark) {
    // Each control becomes <U+, its code point as four upper-case hex digits, and >.
    struct TCase {
        const char *text, *shown;
    };
    // U+2065 and U+206A lie just outside the isolate range, and U+061B and U+061D sit beside
    // U+061C, so these cases check the range ends.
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

// The first of the two 7s is found, at 1; a missing value and an empty list both give -1.
TEST(IndexOfInt, FindsTheFirstPosition) {
    const std::vector<int32_t> list{4, 7, 7, -1};
    EXPECT_EQ(IndexOfInt(list, 7), 1);
    EXPECT_EQ(IndexOfInt(list, -1), 3);
    EXPECT_EQ(IndexOfInt(list, 5), -1);
    EXPECT_EQ(IndexOfInt({}, 0), -1);
}

// Only the first ".exe", in any letter case, ends the program part; quotes come off it, blanks
// around the parameters go, and without ".exe" the whole line is the program.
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

// Quotes group and are removed, touching pieces join into one word, and an empty quote pair still
// gives a word; ;, && and backticks are only text because no shell reads the line.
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
    // An open quote throws; the final quote of the second line is escaped by the backslash, so the
    // string stays open.
    EXPECT_THROW(SplitArguments("prog 'unterminated"), std::runtime_error);
    EXPECT_THROW(SplitArguments("prog \"unterminated \\\""), std::runtime_error);
}

// A %NAME% pair is replaced only when the variable is set; an unset name and a lone % stay as
// written.
TEST(ExpandEnvironment, ReplacesKnownNamesAndLimitsTheLength) {
    TScopedEnv var("QM_TEST_FOLDER", "/opt/mail");
    EXPECT_EQ(ExpandEnvironment("%QM_TEST_FOLDER%/bin/mail %1"), "/opt/mail/bin/mail %1");
    EXPECT_EQ(ExpandEnvironment("%QM_SURELY_UNSET_NAME%x"), "%QM_SURELY_UNSET_NAME%x");
    EXPECT_EQ(ExpandEnvironment("100% sure"), "100% sure");

    // 254 ASCII bytes then a two-byte character: the cut at 255 must not split it.
    TScopedEnv longVar("QM_TEST_LONG", std::string(254, 'x') + "\xc3\xa9" + "tail");
    // The character would take bytes 255 and 256, so keeping it exceeds the limit and keeping half
    // of it breaks UTF-8; both checks below hold only when it is dropped.
    const std::string expanded = ExpandEnvironment("%QM_TEST_LONG%");
    EXPECT_EQ(expanded, std::string(254, 'x'));
    EXPECT_TRUE(IsValidUtf8(expanded));
}

// NextSwitch searches after a 1-based position and returns 0 when nothing follows, so "/actionx"
// ends the search because its whole name differs from action.
TEST(Switches, ReadersCountArgumentsFromOne) {
    const std::vector<std::string> args{"/min",      "data-folder", "-Action:5",
                                        "/ACTION:7", "more",        "/actionx"};
    EXPECT_TRUE(HasSwitch(args, "min"));
    EXPECT_TRUE(HasSwitch(args, "action"));
    EXPECT_FALSE(HasSwitch(args, "act"));
    EXPECT_FALSE(HasSwitch(args, "data-folder"));
    EXPECT_EQ(NextSwitch(args, "Action", 0), 3);
    EXPECT_EQ(NextSwitch(args, "action", 3), 4);
    EXPECT_EQ(NextSwitch(args, "action", 4), 0);
    // SwitchValue is empty for a switch without a colon, for position 0 and for a position past
    // the end; PlainArgument skips switches, so 1 and 2 are data-folder and more.
    EXPECT_EQ(SwitchValue(args, 3), "5");
    EXPECT_EQ(SwitchValue(args, 1), "");
    EXPECT_EQ(SwitchValue(args, 0), "");
    EXPECT_EQ(SwitchValue(args, 99), "");
    EXPECT_EQ(PlainArgument(args, 1), "data-folder");
    EXPECT_EQ(PlainArgument(args, 2), "more");
    EXPECT_EQ(PlainArgument(args, 3), "");
    EXPECT_EQ(PlainArgument(args, 0), "");
}

TEST(FitToWidth, PadsNarrowTextAndCutsWideText) {
    test::TRecordingHost host; // 6 pixels per byte
    // At 6 pixels a byte, "ab" is 12 pixels, so three spaces bring it to 30; text already wider is
    // left unchanged.
    EXPECT_EQ(PadToWidth(host, "ab", 30), "ab   ");
    EXPECT_EQ(PadToWidth(host, "abcdef", 30), "abcdef");
    // Three bytes are 18 pixels; four would be 24, over 20.
    EXPECT_EQ(CutToWidth(host, "abcdef", 20), "abc");
    EXPECT_EQ(CutToWidth(host, "abc", 0), "");
    // Short text is padded until it reaches at least the width, here 30 pixels for 25, and long
    // text is cut to what fits, 24 pixels.
    EXPECT_EQ(FitToWidth(host, "ab", 25), "ab   ");
    EXPECT_EQ(FitToWidth(host, "abcdef", 25), "abcd");
    // Cutting removes whole characters: 4 bytes fit, but the fourth is half of an "é".
    const std::string cut = CutToWidth(host, "a\xc3\xa9\xc3\xa9", 24);
    EXPECT_EQ(cut, "a\xc3\xa9");
}

TEST(TempFileName, NumbersFromTheRequestedName) {
    test::TTempFolder folder;
    // TMPDIR points at the test folder, so names are made there.
    TScopedEnv tmp("TMPDIR", folder.Path());
    EXPECT_EQ(TempFileName("note.txt"), folder.File("note.txt"));
    folder.Write("note.txt", "x");
    // A taken name gets a number before its extension, starting at 1.
    EXPECT_EQ(TempFileName("note.txt"), folder.File("note1.txt"));
    folder.Write("note1.txt", "x");
    EXPECT_EQ(TempFileName("note.txt"), folder.File("note2.txt")); // never note11.txt
    folder.Write("report", "x");
    // A name without an extension gets the number at its end.
    EXPECT_EQ(TempFileName("report"), folder.File("report1"));
    folder.Write("archive.tar.gz", "x");
    // Only the last extension is kept apart, so the number goes before .gz.
    EXPECT_EQ(TempFileName("archive.tar.gz"), folder.File("archive.tar1.gz"));
    // A name from a message cannot reach outside the folder.
    EXPECT_EQ(TempFileName("../../etc/passwd"), folder.File("passwd"));
    // A name with no usable part left, such as .., is replaced by file.
    EXPECT_EQ(TempFileName(".."), folder.File("file"));
}

TEST(TintColor, ScalesEachComponentAndCaps) {
    const std::tuple<uint32_t, int, uint32_t> cases[] = {
        {0x000000, 255, 0x141414}, {0xFFFFFF, 255, 0xFFFFFF}, {0x0000FF, 128, 0x141494},
        {0xFF8000, 0, 0x141414},   {0x102030, 255, 0x243444},
    };
    // Each component is scaled by level / 255, raised by 0x14 and capped at 0xFF: 0x10 at level
    // 255 becomes 0x24.
    for (const auto& [color, level, tinted] : cases)
        EXPECT_EQ(TintColor(color, level), tinted) << std::hex << color << " level " << level;
}

// Besides stray and cut-short bytes, overlong forms, surrogates and code points above U+10FFFF are
// invalid; empty text is valid.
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

    // Each byte is read as Windows-1252: 0xE9 and the bytes from 0x80 to 0x9F take their
    // characters in that code page, and 0x81, which has none there, becomes the code point of the
    // same value.
    EXPECT_EQ(Windows1252ToUtf8("caf\xe9 \x80 \x93q\x94 \x81"),
              "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xc2\x81");
    EXPECT_EQ(EnsureUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
    // Valid UTF-8 stays as it is; text that is not valid UTF-8 is converted as Windows-1252, so
    // the single byte 0xE9 becomes two bytes.
    EXPECT_EQ(EnsureUtf8("caf\xe9"), "caf\xc3\xa9");
}

// Cut text ends with an ellipsis, fits the limit and never splits a character.
TEST(Utf8, CutWithEllipsisMarksTheCut) {
    // The limit counts bytes, the three-byte ellipsis included: eleven a with limit 10 keep seven
    // a plus the ellipsis, and text exactly at the limit is not cut.
    const std::tuple<std::string, size_t, std::string> cases[] = {
        {"short", 10, "short"},
        {"aaaaaaaaaa", 10, "aaaaaaaaaa"},
        {"aaaaaaaaaaa", 10, "aaaaaaa\xe2\x80\xa6"},
        {"aaaaaa\xc3\xa9"
         "bbb",
         10, "aaaaaa\xe2\x80\xa6"},
        {"aaaaa\xe2\x82\xac\xe2\x82\xac", 10, "aaaaa\xe2\x80\xa6"},
    };
    // A character that does not fit whole before the ellipsis is dropped, so six a and a two-byte
    // character leave six a and the ellipsis, 9 bytes.
    for (const auto& [text, limit, cut] : cases) {
        EXPECT_EQ(CutWithEllipsis(text, limit), cut) << text;
        EXPECT_TRUE(IsValidUtf8(CutWithEllipsis(text, limit))) << text;
    }
}

// A cut by bytes backs off to the start of the character it would split; a cut by
// characters counts each lead byte with its continuation bytes as one.
TEST(Utf8, CutsNeverSplitACharacter) {
    // Two three-byte characters with limit 5 keep one, 3 bytes; a four-byte character with limit 3
    // leaves nothing.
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
    // A count of 4 keeps four characters of one, two, three and four bytes, 10 bytes in all, and
    // stops before z.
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
    // A line that is valid UTF-8 stays; any other line is converted from Windows-1252, and its
    // line end, CR LF or LF, is kept, as are empty lines.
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
    // Only A to Z fold, so the two addresses match while the accented pair of two-byte characters
    // does not; texts of different length never match.
    EXPECT_TRUE(SameTextAscii("Ann@Example.ORG", "ann@example.org"));
    EXPECT_FALSE(SameTextAscii("\xc3\xa9", "\xc3\x89")); // é and É differ here
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    // Bytes of non-ASCII characters pass through case changes untouched.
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

// Lines are joined with CR LF and none is added after the last; a folded header line stays its own
// line, and an empty body line gives two CR LF in a row.
TEST(CurrentMessage, LinesJoinWithCrLf) {
    TCurrentMessage message;
    message.Headers = {"Subject: a", " folded", "From: b@x"};
    message.Body = {"one", "", "three"};
    EXPECT_EQ(message.HeaderText(), "Subject: a\r\n folded\r\nFrom: b@x");
    EXPECT_EQ(message.BodyText(), "one\r\n\r\nthree");
    // A message with no header lines gives empty text.
    EXPECT_EQ(TCurrentMessage().HeaderText(), "");
}

} // namespace
} // namespace qm
