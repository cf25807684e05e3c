// Removing and moving rules: the order saved, and refusals that change nothing.
#include "checking/uEngine.h"
#include "filtering/uRuleOrder.h"
#include "filtering/uRulesFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class RuleOrder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c", "d"})
            engine.Rules.Add().Name = name;
        SaveRules(engine);
    }
    // The rule names as the rules file holds them.
    std::string Saved() {
        TEngine other{host, clock, {folder.Path(), folder.Path()}};
        LoadRules(other);
        std::string names;
        for (const TRuleItem& rule : other.Rules)
            names += rule.Name;
        return names;
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
};

TEST_F(RuleOrder, RemoveAndMoveAreSaved) {
    MoveRule(engine, 1, 3);
    EXPECT_EQ(Saved(), "bcad");
    MoveRule(engine, 4, 1);
    EXPECT_EQ(Saved(), "dbca");
    RemoveRule(engine, 2);
    EXPECT_EQ(Saved(), "dca");
    RemoveRule(engine, 3);
    EXPECT_EQ(Saved(), "dc");
}

TEST_F(RuleOrder, RefusalsChangeNothing) {
    EXPECT_THROW(RemoveRule(engine, 0), std::out_of_range);
    EXPECT_THROW(RemoveRule(engine, 5), std::out_of_range);
    EXPECT_THROW(MoveRule(engine, 1, 5), std::out_of_range);
    {
        auto run = engine.Run.Enter(TActivity::Deleting);
        EXPECT_THROW(RemoveRule(engine, 1), EBusy);
        EXPECT_THROW(MoveRule(engine, 1, 2), EBusy);
    }
    EXPECT_EQ(engine.Rules.Count(), 4u);
    EXPECT_EQ(Saved(), "abcd");
}

} // namespace
} // namespace qm
