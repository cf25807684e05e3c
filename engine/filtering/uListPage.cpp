// The Allow/Block page's changes to the lists.
#include "filtering/uListPage.h"

#include "filtering/uLists.h"

namespace qm {
namespace {

// Shared by both entry points, which make the busy check themselves. A list in sorted mode is
// sorted before it takes the lines' place, so a box's unsorted lines never stand in it.
void Replace(TFilterData& engine, bool block, std::vector<std::string> lines) {
    TLists& lists = engine.Lists;
    if (block ? lists.BlockSorted : lists.AllowSorted) SortList(lines);
    (block ? lists.BlockList : lists.AllowList) = std::move(lines);
}

} // namespace

void ReplaceList(TFilterData& engine, bool block, std::vector<std::string> lines) {
    // The refusal comes before any change, so an EBusy leaves the list as it was.
    engine.Env.Run.RefuseWhileRunning(block ? "change the block list" : "change the allow list");
    Replace(engine, block, std::move(lines));
}

void SavePageLists(TFilterData& engine, std::vector<std::string> allow,
                   std::vector<std::string> block) {
    // One refusal covers both lists, so neither is replaced while a check runs.
    engine.Env.Run.RefuseWhileRunning("save the allow and block lists");
    Replace(engine, false, std::move(allow));
    Replace(engine, true, std::move(block));
    // The lists are replaced before this write, so if it throws they stay replaced in memory.
    SaveLists(engine);
}

} // namespace qm
