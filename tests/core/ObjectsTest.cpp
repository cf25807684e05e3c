// The mail records' collection operations: matching by unique identifier, removing
// unmatched items, moving accounts and the check queue.
#include "core/uObjects.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Items are added in list order. A MsgNum of -1 is what the cases below use for an item not yet
// matched to a server message.
TMailItems MailWith(std::initializer_list<std::pair<int32_t, const char*>> items) {
    TMailItems mail;
    for (const auto& [msgNum, uid] : items) {
        TMailItem& item = mail.Add();
        item.MsgNum = msgNum;
        item.UID = uid;
    }
    return mail;
}

// UIDs are collected in collection order, so a comparison checks both which items survive and
// their order.
std::vector<std::string> Uids(const TMailItems& mail) {
    std::vector<std::string> uids;
    for (const TMailItem& item : mail)
        uids.push_back(item.UID);
    return uids;
}

// FindUnmatchedByUID returns the first item in order that has that UID and a MsgNum still at -1.
// Once that item is numbered, the next call moves on to the next such item, and when none is left
// it returns nullptr.
TEST(MailItems, FindUnmatchedByUidSkipsMatchedItems) {
    TMailItems mail = MailWith({{3, "a"}, {-1, "a"}, {-1, "b"}, {-1, "a"}});
    TMailItem* first = mail.FindUnmatchedByUID("a");
    ASSERT_EQ(first, &mail.Items(1)); // item 0 carries "a" but already has a number
    first->MsgNum = 7;
    TMailItem* second = mail.FindUnmatchedByUID("a");
    ASSERT_EQ(second, &mail.Items(3));
    second->MsgNum = 8;
    EXPECT_EQ(mail.FindUnmatchedByUID("a"), nullptr);
    EXPECT_EQ(mail.FindUnmatchedByUID("B"), nullptr); // identifiers are case-sensitive
    EXPECT_EQ(mail.FindByMsgNum(8), &mail.Items(3));
}

// Of the two items carrying x only the first gets matched, so DeleteUnmatched removes the later x
// and keeps the rest in order.
TEST(MailItems, DuplicateUidLeavesTheSecondUnmatched) {
    TMailItems mail = MailWith({{-1, "x"}, {-1, "keep"}, {-1, "x"}});
    mail.FindUnmatchedByUID("x")->MsgNum = 1;
    mail.FindUnmatchedByUID("keep")->MsgNum = 2;
    mail.DeleteUnmatched();
    EXPECT_EQ(Uids(mail), (std::vector<std::string>{"x", "keep"}));
    EXPECT_EQ(mail.Items(0).MsgNum, 1);
}

TEST(MailItems, DeleteUnmatchedAllOrNone) {
    TMailItems all = MailWith({{-1, "a"}, {-1, "b"}});
    all.DeleteUnmatched();
    EXPECT_EQ(all.Count(), 0u);

    // A MsgNum of 0 counts as matched here, so all three items stay.
    TMailItems none = MailWith({{2, "a"}, {1, "b"}, {0, "c"}});
    none.DeleteUnmatched();
    EXPECT_EQ(Uids(none), (std::vector<std::string>{"a", "b", "c"}));

    // With every MsgNum at -1, no item answers to number 2 any more.
    none.SetAllMsgNum(-1);
    none.SetAllNew(true);
    EXPECT_EQ(none.FindByMsgNum(2), nullptr);
    EXPECT_TRUE(none.Items(2).New);
}

TEST(Accounts, MoveKeepsWhatTheAccountOwns) {
    TAccountItems accounts;
    for (const char* name : {"one", "two", "three"})
        accounts.Add().Name = name;
    TAccountItem& first = accounts.Items(0);
    const TAccountId firstId = first.Id;
    first.JunkList.push_front({"spam@x.org", "Buy", "me@x.org", "1.eml", 46000, 2});
    first.Mail.Add().Subject = "held";
    first.ViewedMsgIDs.push_back("46000.5<id@x>");
    // This copy is taken before moving, for comparison with the moved account's list.
    const auto viewed = first.ViewedMsgIDs;

    accounts.Move(1, 1); // no change
    // The first account is taken out and put last, so the other two move up one place each.
    accounts.Move(0, 2);
    EXPECT_EQ(accounts.Items(0).Name, "two");
    EXPECT_EQ(accounts.Items(1).Name, "three");
    const TAccountItem& moved = accounts.Items(2);
    EXPECT_EQ(&moved, &first); // the account itself moved: references to it stay good
    EXPECT_EQ(moved.Name, "one");
    EXPECT_EQ(moved.Id, firstId);
    EXPECT_EQ(accounts.PositionOf(firstId), 2u);
    ASSERT_EQ(moved.JunkList.size(), 1u);
    EXPECT_EQ(moved.JunkList.front().FileName, "1.eml");
    EXPECT_EQ(moved.Mail.Items(0).Subject, "held");
    EXPECT_EQ(moved.ViewedMsgIDs, viewed);
    EXPECT_TRUE(accounts.Items(0).JunkList.empty()); // the others' lists are their own

    // Moving it back to the front takes its junk list with it.
    accounts.Move(2, 0);
    EXPECT_EQ(accounts.Items(0).Name, "one");
    EXPECT_EQ(accounts.Items(0).JunkList.front().FileName, "1.eml");
    accounts.Move(0, 9); // out of range: nothing happens
    EXPECT_EQ(accounts.Items(0).Name, "one");

    // A deleted account's handle names nothing, and no new account gets it.
    accounts.Delete(0);
    EXPECT_EQ(accounts.Find(firstId), nullptr);
    EXPECT_NE(accounts.Add().Id, firstId);
}

// Push ignores an id that is already waiting. Once Pop has handed an id out, that id can be pushed
// again. Pop returns ids first in, first out.
TEST(UniqueQueue, RefusesWaitingEntriesOnly) {
    TUniqueQueue queue;
    queue.Push(TAccountId{2});
    queue.Push(TAccountId{1});
    queue.Push(TAccountId{2});
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Pop(), TAccountId{2});
    queue.Push(TAccountId{2}); // no longer waiting, so it is taken again
    queue.Push(TAccountId{1});
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Pop(), TAccountId{1});
    EXPECT_EQ(queue.Pop(), TAccountId{2});
    EXPECT_EQ(queue.Count(), 0u);
}

} // namespace
} // namespace qm
