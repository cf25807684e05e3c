// The filtering decision as a table: which steps win over which for one message.
#include "filtering/uFilterDecision.h"
#include "filtering/uRules.h"

#include <gtest/gtest.h>

// The table's rows name only what differs from the defaults; gcc 12 warns about every
// member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm {

// gtest prints these through ADL, which does not look into the unnamed namespace.
static void PrintTo(const TRuleLogLine& line, std::ostream* out) {
    *out << line.Action << " " << line.RuleName;
}

// Prints the template and the number of log lines written before the program starts, so a mismatch
// in Programs shows where the program fell among the log lines.
static void PrintTo(const TProgramStart& start, std::ostream* out) {
    *out << start.Template << " after " << start.AfterLogLines;
}

namespace {

// Rule's designated initializer fills the byte-sized Area and Func fields from these constants.
constexpr uint8_t kSubject = TRuleArea::Subject;
constexpr uint8_t kContains = TRuleFunc::Contains;

// An enabled rule for every account that matches subjects containing word.
TRuleItem Rule(const std::string& name, const std::string& word) {
    // Fields not named here keep their defaults, so each variant built with With differs from this
    // base only in what its lambda sets.
    return {.Name = name, .Enabled = true, .Area = kSubject, .Func = kContains, .Text = word};
}

// One table row; designated initializers must name members in declaration order, so a row lists
// its fields in the order they are declared here.
struct TCase {
    const char* Name;
    // The input.
    std::string Sender = "bob@example.org";
    std::string Subject = "hello";
    std::vector<std::string> Allow, Block;
    std::vector<TRuleItem> Rules;
    // The item's flags before the decision, e.g. an Important mark already held, which makes a
    // Delete rule do nothing.
    TItemFlags Flags;
    // Handed unchanged to DecideMessage; they stand for state from earlier messages or the
    // settings, not from this message.
    bool BlackListSpam = false, SoundChosen = false, DeletionQueued = false;
    // The decision.
    TItemFlags WantFlags;
    bool WantDelete = false, WantJunk = false, WantAllow = false, WantImportant = false;
    std::string WantSound;
    // Pairs of action and rule name in the order they are logged, e.g. {"WAV", "W1"} then {"WAV",
    // "W2"} when both sound rules match.
    std::vector<TRuleLogLine> WantLog;
    // Each entry is a command template and the count of log lines written before it starts: with
    // rules run then quiet, {"run %FROM%", 1} starts after "IGNORE X", and {"quiet", 2} starts
    // after "EXE X", since quiet adds no line of its own.
    std::vector<TProgramStart> WantPrograms;
};

// Takes the rule by value and returns the changed copy, so every variant starts from a fresh Rule;
// change is a plain function pointer, so only lambdas without captures convert to it.
TRuleItem With(TRuleItem rule, void (*change)(TRuleItem&)) {
    change(rule);
    return rule;
}

TEST(FilterDecision, StepsInTheirFixedOrder) {
    auto protect = With(Rule("P", "hello"), [](TRuleItem& r) { r.Protect = true; });
    auto remove = With(Rule("D", "hello"), [](TRuleItem& r) { r.Delete = true; });
    auto spam = With(Rule("S", "hello"), [](TRuleItem& r) { r.Spam = true; });
    auto important = With(Rule("I", "hello"), [](TRuleItem& r) { r.Important = true; });
    auto wav1 = With(Rule("W1", "hello"), [](TRuleItem& r) { r.Wav = "one.wav"; });
    auto wav2 = With(Rule("W2", "hello"), [](TRuleItem& r) { r.Wav = "two.wav"; });
    // Both ignores the item and starts a program, so one rule writes two log lines, IGNORE before
    // EXE.
    auto run = With(Rule("X", "hello"), [](TRuleItem& r) {
        r.Ignore = true;
        r.EXE = "run %FROM%";
    });
    // Its program still starts; with Log false it adds no log line, so its AfterLogLines equals
    // the previous program's count plus that rule's own lines.
    auto quiet = With(Rule("Q", "hello"), [](TRuleItem& r) {
        r.EXE = "quiet";
        r.Log = false;
    });
    // Account 2 differs from the Account 1 passed to DecideMessage, so this rule and its sound are
    // skipped.
    auto otherAccount = With(Rule("O", "hello"), [](TRuleItem& r) {
        r.Account = 2;
        r.Wav = "other.wav";
    });
    auto newOnly = With(Rule("N", "hello"), [](TRuleItem& r) {
        r.New = true;
        r.Important = true;
    });
    // An allow-list match sets both OnAllowList and Protected; a Protect rule or a challenge reply
    // sets only Protected, as in shielded.
    const TItemFlags allowed{.OnAllowList = true, .Protected = true};
    const TItemFlags shielded{.Protected = true};

    const std::vector<TCase> cases = {
        {.Name = "unknown sender is junked", .WantJunk = true},
        {.Name = "no sender: deleted and junked, '*' does not protect it",
         .Sender = "",
         .Allow = {"*"},
         .WantFlags = {.OnAllowList = true},
         .WantDelete = true,
         .WantJunk = true},
        {.Name = "no sender: junked even when it replies to a challenge",
         .Sender = "",
         .Subject = "4711",
         .Allow = {"*"},
         .WantFlags = {.OnAllowList = true, .Protected = true},
         .WantDelete = true,
         .WantJunk = true,
         .WantAllow = true},
        {.Name = "allow list wins over block list",
         .Allow = {"*@example.org"},
         .Block = {"bob@example.org"},
         .WantFlags = allowed},
        {.Name = "blocked sender is deleted",
         .Block = {"bob@*"},
         .WantDelete = true,
         .WantLog = {{"DELETE", "BlackList"}}},
        {.Name = "BlackListSpam marks a blocked sender instead",
         .Block = {"bob@*"},
         .BlackListSpam = true,
         .WantFlags = {.Ignored = true, .Spam = true},
         .WantLog = {{"SPAM", "BlackList"}}},
        {.Name = "challenge reply from a blocked sender is allowed, not deleted",
         .Subject = "4711",
         .Block = {"bob@*"},
         .WantFlags = shielded,
         .WantAllow = true},
        {.Name = "the reply must be the ID exactly", .Subject = "Re: 4711", .WantJunk = true},
        {.Name = "Protect rule wins over the block list and a Delete rule",
         .Block = {"bob@*"},
         .Rules = {remove, protect},
         .WantFlags = shielded,
         .WantLog = {{"PROTECT", "P"}}},
        {.Name = "a Delete rule does not log a deletion already queued",
         .Rules = {remove},
         .DeletionQueued = true,
         .WantDelete = false,
         .WantJunk = true},
        {.Name = "Delete rule on a held Important item does nothing",
         .Rules = {remove},
         .Flags = {.Important = true},
         .WantFlags = {.Important = true},
         .WantJunk = true},
        {.Name = "Important after Spam clears it",
         .Rules = {spam, important},
         .WantFlags = {.Important = true},
         .WantJunk = true,
         .WantImportant = true,
         .WantLog = {{"SPAM", "S"}, {"IMPORTANT", "I"}}},
        {.Name = "Spam after Important is not set",
         .Rules = {important, spam},
         .WantFlags = {.Important = true},
         .WantJunk = true,
         .WantImportant = true,
         .WantLog = {{"IMPORTANT", "I"}}},
        {.Name = "the first sound wins",
         .Allow = {"bob@example.org"},
         .Rules = {wav1, wav2},
         .WantFlags = allowed,
         .WantSound = "one.wav",
         .WantLog = {{"WAV", "W1"}, {"WAV", "W2"}}},
        {.Name = "a sound chosen by an earlier message stays",
         .Allow = {"bob@example.org"},
         .Rules = {wav1},
         .SoundChosen = true,
         .WantFlags = allowed,
         .WantLog = {{"WAV", "W1"}}},
        {.Name = "rules of other accounts and for new messages only are skipped; programs start "
                 "between the log lines; quiet rules log nothing",
         .Allow = {"bob@example.org"},
         .Rules = {otherAccount, newOnly, run, quiet},
         .WantFlags = {.OnAllowList = true, .Protected = true, .Ignored = true},
         .WantLog = {{"IGNORE", "X"}, {"EXE", "X"}},
         .WantPrograms = {{"run %FROM%", 1}, {"quiet", 2}}},
    };
    for (const TCase& c : cases) {
        // Names the row in every failure below, since all rows share one loop.
        SCOPED_TRACE(c.Name);
        TCurrentMessage message;
        message.From.Address = c.Sender;
        message.Subject = c.Subject;
        // Add returns a reference to a new item in the list, which takes a copy of the row's rule.
        TRuleItems rules;
        for (const TRuleItem& rule : c.Rules)
            rules.Add() = rule;
        // Only a subject equal to this ID counts as a reply: "4711" allows the sender, while "Re:
        // 4711" is junked.
        const std::string challengeId = "4711";
        const TFilterDecision d = DecideMessage({.Message = message,
                                                 .Flags = c.Flags,
                                                 .Account = 1,
                                                 .AllowList = c.Allow,
                                                 .BlockList = c.Block,
                                                 .Rules = rules,
                                                 .ChallengeId = challengeId,
                                                 .BlackListSpam = c.BlackListSpam,
                                                 .SoundChosen = c.SoundChosen,
                                                 .DeletionQueued = c.DeletionQueued});
        // Each flag is checked on its own, so a failure names the flag that differs.
        EXPECT_EQ(d.Flags.OnAllowList, c.WantFlags.OnAllowList);
        EXPECT_EQ(d.Flags.Protected, c.WantFlags.Protected);
        EXPECT_EQ(d.Flags.Ignored, c.WantFlags.Ignored);
        EXPECT_EQ(d.Flags.Important, c.WantFlags.Important);
        EXPECT_EQ(d.Flags.Spam, c.WantFlags.Spam);
        EXPECT_EQ(d.QueueDeletion, c.WantDelete);
        EXPECT_EQ(d.Junk, c.WantJunk);
        EXPECT_EQ(d.AllowSender, c.WantAllow);
        EXPECT_EQ(d.ImportantMatched, c.WantImportant);
        EXPECT_EQ(d.Sound, c.WantSound);
        // Compared element by element; on a mismatch gtest prints each line through the PrintTo
        // overloads above.
        EXPECT_EQ(d.LogLines, c.WantLog);
        EXPECT_EQ(d.Programs, c.WantPrograms);
    }
}

} // namespace
} // namespace qm
