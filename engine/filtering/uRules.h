// Filter rule tests: when a rule applies to a message, which text of the message each area
// reads, the five comparisons, and the wildcard matcher shared with the allow and block lists.
#pragma once

#include "core/uMessage.h"
#include "core/uObjects.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Area codes of a rule: which text of the message is tested (TRuleArea::From, ...).
struct TRuleArea {
    enum : int { Header, From, Subject, To, CC, FromName, FromAddress, Body };
};

// Comparison codes of a rule (TRuleFunc::Contains, ...).
struct TRuleFunc {
    enum : int { Contains, Equals, Wildcard, Empty, NotContains };
};

// The text of the message that an area tests. Codes outside 1-7 give the header text.
std::string AreaText(const TCurrentMessage& message, int area);

// Compares text with the operand. Contains and Equals ignore letter case by Unicode case
// folding; Wildcard folds ASCII letters only. Unknown codes never match.
bool MatchText(const std::string& text, int func, const std::string& operand);

// Whole-text match: '*' matches any run of characters (CR and LF included), '?' exactly one
// character (a UTF-8 sequence counts as one), every other character itself with ASCII letters
// compared without case. At most text length times pattern length steps, never exponential.
bool WildcardMatch(std::string_view text, std::string_view pattern);

// Enabled, for all accounts or this account, and not limited to new messages unless the
// message is new.
bool RuleApplies(const TRuleItem& rule, int account, const TMailItem& item);

// MatchText on the rule's area of the message with the rule's comparison and text.
bool RuleMatches(const TRuleItem& rule, const TCurrentMessage& message);

// The area texts of one message, each built (and case-folded) once when first asked, so that
// testing many rules on one message does not repeat that work. Refers to the message, which
// must stay unchanged while this lives. Area codes outside 1-7 stand for the header.
class TMessageTexts {
public:
    explicit TMessageTexts(const TCurrentMessage& message);
    const std::string& Text(int area);
    const std::string& Folded(int area);
    bool Empty(int area);

private:
    static int Index(int area);
    const std::vector<std::string>* Lines(int index) const;

    const TCurrentMessage& Message_;
    std::array<std::optional<std::string>, 8> Texts_, Folded_;
};

// RuleMatches with the texts of a message that many rules are tested on.
bool RuleMatches(const TRuleItem& rule, TMessageTexts& texts);

// Display names as shown in the editor and written to the rules file; "" for unknown codes.
std::string AreaName(int area);
std::string FuncName(int func);
// Codes from their names, letter case of A-Z ignored; anything else reads as 0.
int AreaFromName(const std::string& name);
int FuncFromName(const std::string& name);

} // namespace qm
