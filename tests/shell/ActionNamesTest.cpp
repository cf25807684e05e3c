// The command actions' names: command-line names, display names and action arguments.
#include "shell/uActions.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ActionNames, EveryNameGivesItsCodeInAnyCase) {
    struct TCase {
        const char* Name;
        int Code;
    };
    const TCase cases[] = {
        {"SHOW", 1},
        {"MENU", 2},
        {"CHECK", 3},
        {"CHECKALL", 3},
        {"RUNCLIENT", 4},
        {"CHECKSHOW", 5},
        {"INFO", 6},
        {"CHECKINFO", 7},
        {"WINDOW", 8},
        {"AUTOCHECK", 9},
        {"NEW", 10},
        {"SOUND", 11},
        {"DELSPAM", 12},
        {"MARKVIEWED", 13},
        {"AUTOCHECKON", 15},
        {"AUTOCHECKOFF", 16},
        {"SOUNDON", 17},
        {"SOUNDOFF", 18},
        // Letter case does not matter.
        {"checkall", 3},
        {"Show", 1},
        {"delSpam", 12},
        // Anything else is "Nothing": display names, codes, near misses, blanks, empty.
        {"", 0},
        {"FOO", 0},
        {"Nothing", 0},
        {"Check for Mail", 0},
        {"3", 0},
        {" CHECK", 0},
        {"CHECK ", 0},
        {"CHECKFIRST", 0},
        {"SHOW\n", 0},
        {"CHECKAL", 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ActionFromName(c.Name), c.Code) << '"' << c.Name << '"';
    // Every code with a name is found by it.
    for (int code = 1; code < kActionCount; ++code) {
        if (!ActionName(code).empty()) {
            EXPECT_EQ(ActionFromName(ActionName(code)), code);
        }
    }
}

TEST(ActionNames, DisplayNamesOnlyForTheAssignableCodes) {
    EXPECT_EQ(ActionDisplayName(0), "Nothing");
    EXPECT_EQ(ActionDisplayName(1), "Review Spam && Junk E-Mail");
    EXPECT_EQ(ActionDisplayName(14), "Check First Account");
    EXPECT_EQ(ActionDisplayName(15), "");
    EXPECT_EQ(ActionDisplayName(-1), "");
    EXPECT_EQ(ActionName(14), "");
    EXPECT_EQ(ActionName(19), "");
}

TEST(ActionNames, ActionArgumentsInCommandLineOrder) {
    const std::vector<std::string> args = {
        "/ACTION:SOUNDOFF", "data",          "-action:checkall", "-MULTIPLE",  "/ACTION:FOO",
        "/ACTION",          "/ACTIONS:SHOW", "-Action:check:x",  "ACTION:SHOW"};
    // "check:x" is no name; "/ACTIONS" and a plain "ACTION:SHOW" are not the switch.
    EXPECT_EQ(ActionArguments(args), (std::vector<int>{18, 3, 0, 0, 0}));
    EXPECT_TRUE(ActionArguments({"data", "-QUIT"}).empty());
}

} // namespace
} // namespace qm
