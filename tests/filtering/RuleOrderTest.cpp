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
    // Every test starts from four saved rules named a to d, in that order.
    void SetUp() override {
        for (const char* name : {"a", "b", "c", "d"})
            engine.Filter.Rules.Add().Name = name;
        SaveRules(engine.Filter);
    }
    // The rule names as the rules file holds them.
    std::string Saved() {
        // A second engine over the same folders reads the file, so Saved shows what was written,
        // not what is in memory.
        TEngine other{host, clock, {folder.Path(), folder.Path()}};
        LoadRules(other.Filter);
        std::string names;
        for (const TRuleItem& rule : other.Filter.Rules)
            names += rule.Name;
        return names;
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
};

// Positions count from 1: moving 1 to 3 turns abcd into bcad, moving 4 to 1 gives dbca, removing 2
// drops b, and removing 3 then drops a.
TEST_F(RuleOrder, RemoveAndMoveAreSaved) {
    MoveRule(engine.Filter, 1, 3);
    EXPECT_EQ(Saved(), "bcad");
    MoveRule(engine.Filter, 4, 1);
    EXPECT_EQ(Saved(), "dbca");
    RemoveRule(engine.Filter, 2);
    EXPECT_EQ(Saved(), "dca");
    RemoveRule(engine.Filter, 3);
    EXPECT_EQ(Saved(), "dc");
}

TEST_F(RuleOrder, RefusalsChangeNothing) {
    // Positions run from 1 to the count of 4, so 0 and 5 are out of range, for a move's target as
    // well.
    EXPECT_THROW(RemoveRule(engine.Filter, 0), std::out_of_range);
    EXPECT_THROW(RemoveRule(engine.Filter, 5), std::out_of_range);
    EXPECT_THROW(MoveRule(engine.Filter, 1, 5), std::out_of_range);
    {
        auto run = engine.Env.Run.Enter(TActivity::Deleting);
        EXPECT_THROW(RemoveRule(engine.Filter, 1), EBusy);
        EXPECT_THROW(MoveRule(engine.Filter, 1, 2), EBusy);
    }
    // Neither the range errors nor the busy refusals changed the rules or the saved order.
    EXPECT_EQ(engine.Filter.Rules.Count(), 4u);
    EXPECT_EQ(Saved(), "abcd");
}

} // namespace
} // namespace qm
