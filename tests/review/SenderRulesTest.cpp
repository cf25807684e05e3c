// Rules made from the senders of selected review rows: which senders, the question, the rules
// saved, and the rows marked as spam.
#include "review/uSenderRules.h"

#include "filtering/uRulesFile.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class SenderRules : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        const char* senders[] = {"a@x.example", "b@x.example", "A@X.example"};
        for (int i = 1; i <= 3; ++i) {
            TMailItem& item = Work().Mail.Add();
            item.MsgNum = i;
            item.FromAddress = senders[i - 1];
        }
        engine.Filter.Rules.Add().Name = "Mine";
    }
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    static TReviewRow Server(int32_t msgNum, const std::string& from) {
        TReviewRow row;
        row.Key = msgNum;
        row.FromAddress = from;
        return row;
    }
    static TReviewRow Junk() {
        TReviewRow row;
        row.Junk = true;
        row.Cells[kColumnFrom] = "junk@y.example";
        return row;
    }
};

// Two messages of one sender (in any letter case) and one of another: one question listing
// two addresses, two rules numbered after the existing one, saved, and every server row
// marked as spam.
TEST_F(SenderRules, OneRulePerSenderSavedAndTheRowsMarked) {
    const std::vector<TReviewRow> selected = {Server(2, "b@x.example"), Server(1, "a@x.example"),
                                              Junk(), Server(3, "A@X.example")};
    const std::vector<std::string> senders = RuleSenders(selected);
    ASSERT_EQ(senders, (std::vector<std::string>{"a@x.example", "b@x.example"}));
    EXPECT_EQ(SenderRuleQuestion(senders, false),
              "This will create a rule to delete all future e-mails from\r\na@x.example\r\n"
              "b@x.example\r\n\r\nAre you sure?");

    const std::vector<TRowIcon> icons =
        AddSenderRules(engine.Filter, engine.Config.IdAt(1), selected, senders, false);
    EXPECT_EQ(icons.size(), 3u);
    for (const TMailItem& item : Work().Mail)
        EXPECT_TRUE(item.Spam);
    TEngine reloaded(host, clock, engine.Env.Folders);
    LoadRules(reloaded.Filter);
    ASSERT_EQ(reloaded.Filter.Rules.Count(), 3u);
    const TRuleItem& rule = reloaded.Filter.Rules.Items(1);
    EXPECT_EQ(rule.Name, "DelRule 2");
    EXPECT_EQ(rule.Text, "a@x.example");
    EXPECT_TRUE(rule.Enabled && rule.Delete && rule.Log);
    EXPECT_FALSE(rule.Ignore || rule.Spam || rule.New);
    EXPECT_EQ(rule.Area, 1);
    EXPECT_EQ(rule.Func, 1);
    EXPECT_EQ(reloaded.Filter.Rules.Items(2).Name, "DelRule 3");

    AddSenderRules(engine.Filter, engine.Config.IdAt(1), {Server(2, "b@x.example")},
                   {"b@x.example"}, true);
    const TRuleItem& spam = engine.Filter.Rules.Items(3);
    EXPECT_EQ(spam.Name, "SpamRule 4");
    EXPECT_TRUE(spam.Ignore && spam.Spam);
    EXPECT_FALSE(spam.Delete);
}

// A junk row first: no sender, so no rule.
TEST_F(SenderRules, NothingWhenAJunkRowComesFirst) {
    EXPECT_TRUE(RuleSenders({Junk(), Server(1, "a@x.example")}).empty());
    EXPECT_TRUE(RuleSenders({}).empty());
}

} // namespace
} // namespace qm
