// Rule tests: the text each area reads, the five comparisons, applicability and the names.
#include "filtering/uRules.h"

#include <gtest/gtest.h>
#include <random>

namespace qm {
namespace {

using namespace std::string_literals;

// Builds one message that exercises the edge cases the area tests expect: the From name holds a
// comma, an X-Note line carries "To:" inside its value, the first To field is lowercase and folded
// over three lines with extra blanks and trailing commas, a later To field must be ignored, and
// the CC list mixes a plain name, an empty name and a name with quotes and a backslash.
TCurrentMessage SampleMessage() {
    TCurrentMessage message;
    // Lines that begin with a tab or a space continue the field above them, so "to:" plus the next
    // two lines form one To value.
    message.Headers = {"Return-Path: <jane@example.com>",
                       "From: \"Doe, Jane\" <jane@example.com>",
                       "X-Note: To: nobody@example.com",
                       "to:   ann@example.com,  ",
                       "\t  bob@example.com,",
                       " carl@example.com",
                       "Subject: Hello",
                       "To: second@example.com"};
    message.Body = {"First line", "", "Last line"};
    message.Subject = "Hello";
    message.From = {"Doe, Jane", "jane@example.com"};
    // The third CC name contains a double quote and a backslash, so the CC text must quote it and
    // escape both characters.
    message.CCList = {{"Carl", "carl@x.org"}, {"", "d@y.org"}, {"Ed \"E\" \\", "e@z.org"}};
    return message;
}

// Each known area code reads its own part of SampleMessage, and any other code, whether negative,
// just past the last area or 255, reads the whole header.
TEST(AreaText, EveryAreaReadsItsPartOfTheMessage) {
    const TCurrentMessage message = SampleMessage();
    // The header text is every header line in order, each ending in CRLF, the last one included.
    const std::string header = "Return-Path: <jane@example.com>\r\n"
                               "From: \"Doe, Jane\" <jane@example.com>\r\n"
                               "X-Note: To: nobody@example.com\r\n"
                               "to:   ann@example.com,  \r\n"
                               "\t  bob@example.com,\r\n"
                               " carl@example.com\r\n"
                               "Subject: Hello\r\n"
                               "To: second@example.com\r\n";
    const struct {
        int Area;
        std::string Expected;
    } cases[] = {
        {TRuleArea::Header, header},
        {TRuleArea::From, "\"Doe, Jane\" <jane@example.com>"},
        {TRuleArea::Subject, "Hello"},
        // The raw value of the first To line, continuation lines trimmed and joined.
        {TRuleArea::To, "ann@example.com, bob@example.com, carl@example.com"},
        {TRuleArea::CC, "Carl <carl@x.org>, d@y.org, \"Ed \\\"E\\\" \\\\\" <e@z.org>"},
        {TRuleArea::FromName, "Doe, Jane"},
        {TRuleArea::FromAddress, "jane@example.com"},
        {TRuleArea::Body, "First line\r\n\r\nLast line\r\n"},
        {-1, header},
        {8, header},
        {255, header},
    };
    // The area code is streamed with each failure, so a wrong case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(AreaText(message, c.Area), c.Expected) << "area " << c.Area;
}

// As the expected texts show, the From text is the bare address when the name is empty or equals
// the address ignoring case; a plain name stays unquoted, while a name with parentheses or a
// non-ASCII letter is quoted.
TEST(AreaText, SenderAndMissingParts) {
    const struct {
        TAddress From;
        std::string Expected;
    } senders[] = {
        {{"", "ann@example.com"}, "ann@example.com"},
        {{"Ann Lee", "ann@example.com"}, "Ann Lee <ann@example.com>"},
        {{"ANN@EXAMPLE.COM", "ann@example.com"}, "ann@example.com"}, // name only repeats it
        {{"Ann (work)", "ann@example.com"}, "\"Ann (work)\" <ann@example.com>"},
        {{"Zoë", "z@example.com"}, "\"Zoë\" <z@example.com>"},
    };
    for (const auto& s : senders) {
        TCurrentMessage message;
        message.From = s.From;
        EXPECT_EQ(AreaText(message, TRuleArea::From), s.Expected) << s.From.Name;
    }

    // "Tone: loud" begins with "To", so an empty To text shows that a field name is matched whole,
    // not by its prefix.
    TCurrentMessage bare; // header only, no To, no CC, no display name
    bare.Headers = {"From: ann@example.com", "Tone: loud", "Subject: x"};
    bare.From = {"", "ann@example.com"};
    EXPECT_EQ(AreaText(bare, TRuleArea::To), "");
    EXPECT_EQ(AreaText(bare, TRuleArea::CC), "");
    EXPECT_EQ(AreaText(bare, TRuleArea::FromName), "");
    // A message with no body lines gives an empty body text, not a lone CRLF.
    EXPECT_EQ(AreaText(bare, TRuleArea::Body), "");
}

// Contains with an empty operand never matches and NotContains with one always does, so the two
// stay each other's opposite. Folding covers every alphabet, where "ß" equals "SS" although their
// byte lengths differ; Wildcard folds only A-Z; codes outside 0-4 never match.
TEST(MatchText, Comparisons) {
    using F = TRuleFunc;
    const struct {
        std::string Text;
        int Func;
        std::string Operand;
        bool Expected;
    } cases[] = {
        {"FREE offer", F::Contains, "free", true},
        {"Carefree", F::Contains, "free", true},
        {"Care free", F::Contains, "freedom", false},
        {"anything", F::Contains, "", false},
        {"", F::Contains, "", false},
        {"", F::Contains, "a", false},
        // Letter case of every alphabet, not only A-Z.
        {"ÄRGER im Büro", F::Contains, "ärg", true},
        {"ΣΟΦΊΑ", F::Contains, "σοφία", true},
        {"Große Straße", F::Contains, "STRASSE", true},
        {"été", F::Contains, "É", true},
        // Bytes that are not UTF-8 compare as themselves and never stop the search.
        {"\xC3(\xFF ABC caf\xE9", F::Contains, "abc CAF\xE9", true},
        {"abc\xE2\x82", F::Contains, "\xE2\x82", true},
        {"abc\xE2\x82", F::Contains, "\xE2\x82\xAC", false},
        {"caf\xE9", F::Contains, "CAF\xE8", false},
        {"\xFF", F::Equals, "\xFE", false},
        {"with\0nul"s, F::Contains, "NUL", true},

        {"anything", F::NotContains, "", true},
        {"", F::NotContains, "", true},
        {"Carefree", F::NotContains, "FREE", false},
        {"Carefree", F::NotContains, "cost", true},

        {"Free", F::Equals, "free", true},
        {"Free!", F::Equals, "free", false},
        {"", F::Equals, "", true},
        {"x", F::Equals, "", false},
        {"", F::Equals, "x", false},
        {"ÉTÉ", F::Equals, "été", true},
        // Only letters fold: the neighbours of A-Z and a-z stay apart (also in long texts).
        {"ZYXWVUTSRQPONMLKJIHGFEDCBA@[`{", F::Equals, "zyxwvutsrqponmlkjihgfedcba@[`{", true},
        {"@@@@@@@@@@@@@@@@", F::Equals, "````````````````", false},
        {"[[[[[[[[[[[[[[[[", F::Equals, "{{{{{{{{{{{{{{{{", false},
        {"@[", F::Equals, "`{", false},

        // Wildcard folds A-Z only and needs the whole text.
        {"User@Example.COM", F::Wildcard, "*@example.com", true},
        {"Ann <ann@example.com>", F::Wildcard, "*@example.com", false},
        {"Éte", F::Wildcard, "é*", false},
        {"xspamx", F::Wildcard, "spam", false},

        {"", F::Empty, "ignored", true},
        {"a", F::Empty, "", false},

        {"", 5, "", false},
        {"abc", 5, "abc", false},
        {"abc", 255, "", false},
        {"abc", -1, "abc", false},
    };
    // FuncName returns an empty name for unknown codes, so those failures still print.
    for (const auto& c : cases)
        EXPECT_EQ(MatchText(c.Text, c.Func, c.Operand), c.Expected)
            << "'" << c.Text << "' " << FuncName(c.Func) << " '" << c.Operand << "'";
}

// Case folding of long texts where ASCII runs of every length alternate with other
// characters: any piece of the text, written in the other letter case, is found in it.
TEST(MatchText, ContainsFindsEveryPieceOfLongMixedTexts) {
    // Each piece has a lower and an upper spelling. Some differ in byte length ("ß" against "SS"),
    // some have no case at all, and "\xFF" is not UTF-8, so matches cannot rely on the text and
    // the needle being aligned byte for byte.
    struct TPiece {
        std::string Lower, Upper;
    };
    const TPiece pieces[] = {{"a", "A"},       {"q", "Q"}, {"ä", "Ä"},   {"ß", "SS"},
                             {"σ", "Σ"},       {"ж", "Ж"}, {"中", "中"}, {"😀", "😀"},
                             {"\xFF", "\xFF"}, {"1", "1"}, {"ǆ", "Ǆ"}};
    // The seed is fixed, so a failing trial can be rerun with the same text.
    std::mt19937 random(11);
    std::vector<size_t> chosen;
    std::string text;
    // Each round appends a run of 0 to 39 indices picked from the first two pieces, "a" and "q",
    // followed by one random piece. The text is then rebuilt from all chosen indices, until it
    // reaches 6000 bytes.
    while (text.size() < 6000) {
        const size_t asciiRun = random() % 40; // long runs go through the fast path
        for (size_t k = 0; k < asciiRun; ++k)
            chosen.push_back(random() % 2);
        chosen.push_back(random() % std::size(pieces));
        text.clear();
        for (size_t i : chosen)
            text += pieces[i].Lower;
    }
    for (int trial = 0; trial < 300; ++trial) {
        // A needle spans 1 to 60 consecutive pieces, starting anywhere and cut short at the end of
        // the text; for example, from 10 with a draw of 5 takes pieces 10 to 15.
        const size_t from = random() % chosen.size();
        const size_t to = std::min(chosen.size(), from + 1 + random() % 60);
        std::string needle;
        for (size_t i = from; i < to; ++i)
            needle += pieces[chosen[i]].Upper;
        ASSERT_TRUE(MatchText(text, TRuleFunc::Contains, needle)) << "pieces " << from << "-" << to;
    }
    // No piece folds to Ω, so this needle cannot occur anywhere in the text.
    EXPECT_FALSE(MatchText(text, TRuleFunc::Contains, "Ω"));
    std::string upper;
    for (size_t i : chosen)
        upper += pieces[i].Upper;
    // Equals folds the whole 6000-byte text; one extra letter in the operand is enough to make it
    // fail.
    EXPECT_TRUE(MatchText(text, TRuleFunc::Equals, upper));
    EXPECT_FALSE(MatchText(text, TRuleFunc::Equals, upper + "a"));
}

TEST(RuleMatches, TestsTheRuleAreaWithItsComparison) {
    TCurrentMessage named = SampleMessage();
    TCurrentMessage unnamed = named;
    // Without a display name the From text is the bare address in its own mixed case, so a
    // wildcard ending in "@example.com" matches it once A-Z fold. With a name, the text ends in
    // '>' and the same wildcard fails.
    unnamed.From = {"", "Jane@EXAMPLE.com"};
    const struct {
        int Area, Func;
        const char* Text;
        bool Named, Unnamed;
    } cases[] = {
        {TRuleArea::FromName, TRuleFunc::Empty, "", false, true},
        {TRuleArea::FromAddress, TRuleFunc::Wildcard, "*@example.com", true, true},
        // The From text ends with '>' when there is a display name.
        {TRuleArea::From, TRuleFunc::Wildcard, "*@example.com", false, true},
        {TRuleArea::From, TRuleFunc::Contains, "JANE@example", true, true},
        // A star spans header lines.
        {TRuleArea::Header, TRuleFunc::Wildcard, "Return-Path:*\r\nSubject: Hello\r\n*", true,
         true},
        {TRuleArea::Header, TRuleFunc::Contains, "SUBJECT: HELLO\r\nTO:", true, true},
        {TRuleArea::Body, TRuleFunc::Equals, "first LINE\r\n\r\nlast line\r\n", true, true},
        {TRuleArea::Body, TRuleFunc::Empty, "", false, false},
        {TRuleArea::Body, TRuleFunc::NotContains, "", true, true},
        {200, TRuleFunc::Contains, "x-note", true, true}, // unknown areas read the header
        {TRuleArea::Subject, 9, "Hello", false, false},
    };
    // Each rule on its own, and all of them on one set of shared texts in turn.
    TMessageTexts namedTexts(named), unnamedTexts(unnamed);
    // Each rule is checked against the message itself and against a TMessageTexts built once per
    // message and reused for every rule in turn; both forms must give the same result.
    for (const auto& c : cases) {
        TRuleItem rule;
        // Area and Func are narrowed to uint8_t; every code used here fits, including 200 and 9.
        rule.Area = static_cast<uint8_t>(c.Area);
        rule.Func = static_cast<uint8_t>(c.Func);
        rule.Text = c.Text;
        EXPECT_EQ(RuleMatches(rule, named), c.Named) << c.Area << " " << c.Func << " " << c.Text;
        EXPECT_EQ(RuleMatches(rule, unnamed), c.Unnamed) << c.Area << " " << c.Func;
        EXPECT_EQ(RuleMatches(rule, namedTexts), c.Named) << c.Area << " " << c.Func;
        EXPECT_EQ(RuleMatches(rule, unnamedTexts), c.Unnamed) << c.Area << " " << c.Func;
    }
}

// In these cases a disabled rule never applies. Account 0 applies to any account, a positive
// account only to the same account, and a negative account to none, even an equal one. A rule
// marked New applies only to new items.
TEST(RuleApplies, EnabledAccountAndNewMessagesOnly) {
    const struct {
        bool Enabled;
        int32_t RuleAccount;
        bool NewOnly;
        int Account;
        bool ItemNew;
        bool Expected;
    } cases[] = {
        {true, 0, false, 1, false, true},    {true, 0, false, 7, true, true},
        {false, 0, false, 1, true, false},   {false, 2, true, 2, true, false},
        {true, 2, false, 2, false, true},    {true, 2, false, 1, false, false},
        {true, 2, false, 3, false, false},   {true, -1, false, 1, false, false},
        {true, -1, false, -1, false, false}, {true, -7, false, -7, false, false},
        {true, 0, true, 1, false, false},    {true, 0, true, 1, true, true},
        {true, 3, true, 3, true, true},
    };
    for (const auto& c : cases) {
        TRuleItem rule;
        rule.Enabled = c.Enabled;
        rule.Account = c.RuleAccount;
        rule.New = c.NewOnly;
        TMailItem item;
        item.New = c.ItemNew;
        EXPECT_EQ(RuleApplies(rule, c.Account, item), c.Expected)
            << "enabled " << c.Enabled << " rule account " << c.RuleAccount << " new only "
            << c.NewOnly << " account " << c.Account << " new " << c.ItemNew;
    }
}

// Names and key words must round-trip for every area code 0-7 and every comparison code 0-4.
TEST(RuleNames, DisplayNamesAndKeyWords) {
    const char* areas[] = {"Header", "From",        "Subject",        "To",
                           "CC",     "From (name)", "From (address)", "Body"};
    const char* funcs[] = {"Contains", "Equals", "Wildcard", "Empty", "NOT Contains"};
    // The position in each array is the code, so both arrays must keep the order of the codes.
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(AreaName(code), areas[code]);
        EXPECT_EQ(AreaFromName(areas[code]), code);
    }
    for (int code = 0; code < 5; ++code) {
        EXPECT_EQ(FuncName(code), funcs[code]);
        EXPECT_EQ(FuncFromName(funcs[code]), code);
    }
    // Codes just outside either range, and -1 and 255, have no name.
    for (int code : {-1, 8, 255})
        EXPECT_EQ(AreaName(code), "");
    for (int code : {-1, 5, 255})
        EXPECT_EQ(FuncName(code), "");

    // Name lookup ignores letter case but not spacing: "From(name)", an unknown name or an empty
    // one falls back to Header, and an unknown comparison falls back to Contains.
    EXPECT_EQ(AreaFromName("from (ADDRESS)"), TRuleArea::FromAddress);
    EXPECT_EQ(AreaFromName("BODY"), TRuleArea::Body);
    EXPECT_EQ(AreaFromName("Sender"), TRuleArea::Header);
    EXPECT_EQ(AreaFromName(""), TRuleArea::Header);
    EXPECT_EQ(AreaFromName("From(name)"), TRuleArea::Header);
    EXPECT_EQ(FuncFromName("NOT CONTAINS"), TRuleFunc::NotContains);
    EXPECT_EQ(FuncFromName("matches"), TRuleFunc::Contains);
    EXPECT_EQ(FuncFromName("wildCARD"), TRuleFunc::Wildcard);
}

} // namespace
} // namespace qm
