// The Allow/Block page's changes to the lists: a box's lines replace a list, save writes
// both, and neither touches the lists while a check reads them.
#include "checking/uEngine.h"
#include "filtering/uListPage.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class ListPage : public ::testing::Test {
protected:
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
};

// With the allow list unsorted, ReplaceList takes the lines as given, repeats and order included.
// Once BlockSorted is set the lines are sorted and repeats that differ only in case are dropped,
// the first spelling kept: "A@x" stays and "a@X" goes.
TEST_F(ListPage, LinesReplaceTheListAndASortedListStaysSorted) {
    ReplaceList(engine.Filter, false, {"b@x", "a@x", "b@x"});
    EXPECT_EQ(engine.Filter.Lists.AllowList, (std::vector<std::string>{"b@x", "a@x", "b@x"}));
    engine.Filter.Lists.BlockSorted = true;
    ReplaceList(engine.Filter, true, {"b@x", "A@x", "a@X"});
    EXPECT_EQ(engine.Filter.Lists.BlockList, (std::vector<std::string>{"A@x", "b@x"}));
    EXPECT_FALSE(folder.Exists("BlackList.dat")); // in memory only, until saved

    // SavePageLists replaces both lists and writes them, clearing ListsChanged; the empty allow
    // list leaves no WhiteList.dat.
    engine.Filter.Lists.ListsChanged = true;
    SavePageLists(engine.Filter, {}, {"x@spam.example"});
    EXPECT_FALSE(engine.Filter.Lists.ListsChanged);
    EXPECT_TRUE(engine.Filter.Lists.AllowList.empty());
    EXPECT_FALSE(folder.Exists("WhiteList.dat"));
    EXPECT_EQ(folder.Read("BlackList.dat"), "x@spam.example\r\n");
}

// The guard lives for one pass of the loop, so each activity is tried alone; both a check and a
// deletion must make each call throw EBusy with lists and files untouched.
TEST_F(ListPage, NothingChangesWhileACheckOrADeletionRuns) {
    engine.Filter.Lists.AllowList = {"kept@x"};
    for (TActivity activity : {TActivity::Checking, TActivity::Deleting}) {
        auto running = engine.Env.Run.Enter(activity);
        EXPECT_THROW(ReplaceList(engine.Filter, false, {"new@x"}), EBusy);
        EXPECT_THROW(SavePageLists(engine.Filter, {"new@x"}, {"new@x"}), EBusy);
        EXPECT_EQ(engine.Filter.Lists.AllowList, std::vector<std::string>{"kept@x"});
        EXPECT_TRUE(engine.Filter.Lists.BlockList.empty());
        EXPECT_FALSE(folder.Exists("WhiteList.dat"));
    }
}

} // namespace
} // namespace qm
