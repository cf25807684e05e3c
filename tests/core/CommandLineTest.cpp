// Splitting stored command lines without a shell, and reading the program's switches.
#include "core/uCommandSplit.h"
#include "core/uSwitches.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// The program part ends at the first ".exe" in any letter case; its quotes are removed and blanks
// around the parameters trimmed, and a line with no ".exe" is taken whole as the program.
TEST(SplitCommandLine, SplitsAtTheFirstExe) {
    struct TCase {
        const char* line;
        const char* program;
        const char* parameters;
    };
    // The second case keeps "b.exe" in the parameters because only the first match splits the
    // line.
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
    // An empty quote pair still makes a word, so "" '' gives two empty words, and quoted and plain
    // pieces that touch join into one word.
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
    // A quote left open throws; in the second line the last double quote is escaped by the
    // backslash, so the string never closes.
    EXPECT_THROW(SplitArguments("prog 'unterminated"), std::runtime_error);
    EXPECT_THROW(SplitArguments("prog \"unterminated \\\""), std::runtime_error);
}

// NextSwitch returns the 1-based position of the next match after the given one and 0 when none
// follows; SwitchValue gives the text after the colon, or empty text for a switch without one or a
// position out of range; PlainArgument numbers only the arguments that are not switches.
TEST(Switches, ReadersCountArgumentsFromOne) {
    const std::vector<std::string> args{"/min",      "data-folder", "-Action:5",
                                        "/ACTION:7", "more",        "/actionx"};
    EXPECT_TRUE(HasSwitch(args, "min"));
    EXPECT_TRUE(HasSwitch(args, "action"));
    // A switch starts with / or - and matches in any case, but its whole name up to a colon must
    // match, so "act" fails here and "/actionx" does not count as action.
    EXPECT_FALSE(HasSwitch(args, "act"));
    EXPECT_FALSE(HasSwitch(args, "data-folder"));
    EXPECT_EQ(NextSwitch(args, "Action", 0), 3);
    EXPECT_EQ(NextSwitch(args, "action", 3), 4);
    EXPECT_EQ(NextSwitch(args, "action", 4), 0);
    EXPECT_EQ(SwitchValue(args, 3), "5");
    EXPECT_EQ(SwitchValue(args, 1), "");
    EXPECT_EQ(SwitchValue(args, 0), "");
    EXPECT_EQ(SwitchValue(args, 99), "");
    EXPECT_EQ(PlainArgument(args, 1), "data-folder");
    EXPECT_EQ(PlainArgument(args, 2), "more");
    EXPECT_EQ(PlainArgument(args, 3), "");
    EXPECT_EQ(PlainArgument(args, 0), "");
}

} // namespace
} // namespace qm
