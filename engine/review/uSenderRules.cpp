// Rules made from the senders of the review list's selection.
#include "review/uSenderRules.h"

#include "core/uText.h"
#include "filtering/uRulesFile.h"

#include <algorithm>

namespace qm {

std::vector<std::string> RuleSenders(const std::vector<TReviewRow>& selected) {
    std::vector<std::string> senders;
    // A junk row first means no senders at all; junk rows later in the selection are only skipped,
    // as are server rows without a From address.
    if (selected.empty() || selected.front().Junk) return senders;
    for (const TReviewRow& row : selected)
        if (!row.Junk && !row.FromAddress.empty()) senders.push_back(row.FromAddress);
    // The sort compares lower-cased copies, so addresses that differ only in letter case end up
    // next to each other and unique drops all but the first of them. Because the sort is stable,
    // the spelling kept is the one selected first: "Bob@x" then "bob@X" leaves "Bob@x".
    std::stable_sort(senders.begin(), senders.end(),
                     [](const std::string& a, const std::string& b) {
                         return ToLowerAscii(a) < ToLowerAscii(b);
                     });
    senders.erase(
        std::unique(senders.begin(), senders.end(),
                    [](const std::string& a, const std::string& b) { return SameTextAscii(a, b); }),
        senders.end());
    return senders;
}

std::string SenderRuleQuestion(const std::vector<std::string>& senders, bool spam) {
    // Lines are joined with CR LF: the heading, one line per sender, then a blank line before the
    // closing question.
    std::string text = spam ? "This will create a rule to spam mark all future e-mails from"
                            : "This will create a rule to delete all future e-mails from";
    text += "\r\n";
    for (const std::string& sender : senders)
        text += sender + "\r\n";
    return text + "\r\nAre you sure?";
}

std::vector<TRowIcon> AddSenderRules(TFilterData& filter, TAccountId id,
                                     const std::vector<TReviewRow>& selected,
                                     const std::vector<std::string>& senders, bool spam) {
    // The account is looked up before any rule is added, so an unknown account throws with the
    // rules left unchanged.
    TAccountItem& account = filter.Config.Account(id);
    for (const std::string& sender : senders) {
        TRuleItem& rule = filter.Rules.Add();
        // The number is the rule count after Add, so it includes the new rule: the first rule
        // added to an empty list is "DelRule 1".
        rule.Name = (spam ? "SpamRule " : "DelRule ") + std::to_string(filter.Rules.Count());
        rule.Enabled = true;
        rule.New = false;
        rule.Account = 0;
        rule.Area = 1; // From (address)
        rule.Func = 1; // Equals
        rule.Text = sender;
        rule.Log = true;
        // Delete and Ignore/Spam are exclusive: a delete rule only deletes, and a spam rule only
        // ignores and marks.
        rule.Delete = !spam;
        rule.Ignore = spam;
        rule.Spam = spam;
        // Saving inside the loop means that if a later save throws, the rules saved before it stay
        // in the file.
        SaveRules(filter);
    }
    // Both kinds of rule mark the selection as spam. With no senders no rule is added, but the
    // rows are still marked.
    return MarkSpam(account, selected, true);
}

} // namespace qm
