// "Add Rule to Delete all mail from Sender" and "Add Rule to mark messages from Sender as
// Spam": one rule per sender of the selected server rows, saved at once, and the rows marked
// as spam.
#pragma once

#include "checking/uEngine.h"
#include "review/uMarking.h"
#include "review/uReviewList.h"

#include <string>
#include <vector>

namespace qm {

class TFilterData;

// The senders a rule is made for: none when the first selected row is a junk row; else the
// sender addresses of the server rows, sorted and each once (letter case ignored).
std::vector<std::string> RuleSenders(const std::vector<TReviewRow>& selected);

// The question asked before the rules are made.
std::string SenderRuleQuestion(const std::vector<std::string>& senders, bool spam);

// Appends a rule for each sender ("DelRule n": delete; "SpamRule n": ignore and mark as
// spam; n the new rule count), saving the rules file after each, then marks the selected
// server rows of the account as spam. Returns the rows' new icons. Throws std::out_of_range
// for an unknown account.
std::vector<TRowIcon> AddSenderRules(TFilterData& filter, TAccountId id,
                                     const std::vector<TReviewRow>& selected,
                                     const std::vector<std::string>& senders, bool spam);

} // namespace qm
