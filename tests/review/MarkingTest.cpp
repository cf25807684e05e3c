// Spam marks by hand, the viewed state, and the senders of selected rows added to the lists.
#include "review/uMarking.h"

#include "core/uFiles.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Fixture whose SetUp gives the fake engine one account, "Work", holding four messages in mail
// order. Later tests add a second account, so the first added account is always IdAt(1).
class Marking : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        // Messages 1..4; 3 is protected, 4 from a second sender.
        for (int i = 1; i <= 4; ++i) {
            TMailItem& item = Work().Mail.Add();
            item.MsgNum = i;
            item.MsgID = "<m" + std::to_string(i) + "@example.com>";
            item.FromAddress = i == 4 ? "carol@example.com" : "bob@example.com";
            // Priority 2 comes back as the status icon of an unprotected message once its spam
            // mark is removed (see UnmarkSpamGivesTheMessageItsOwnIconBack).
            item.Priority = 2;
            item.Protected = i == 3;
        }
    }
    // Every test reads and changes the mail of the first account through this, so messages 1..4
    // are items 0..3 of Work().Mail.
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    // A row of a message on the server: Key is the message number that MarkSpam and SpamRows look
    // up, and FromAddress is the sender that AddSendersOfRows collects.
    static TReviewRow Server(int32_t msgNum, const std::string& from = "") {
        TReviewRow row;
        row.Key = msgNum;
        row.FromAddress = from;
        return row;
    }
    // A junk row carries a position rather than a message number in Key. Its sender sits only in
    // the From cell, which AddSendersOfRows still reads (see the question text below).
    static TReviewRow Junk(int32_t position, const std::string& sender = "") {
        TReviewRow row;
        row.Junk = true;
        row.Key = position;
        row.StatusIcon = kIconJunk;
        row.Cells[kColumnFrom] = sender;
        return row;
    }
    // Spam flag of each message in mail order, so index 0 is message 1; compared against Marks
    // built from 0/1 literals.
    std::vector<bool> SpamMarks() {
        std::vector<bool> marks;
        for (const TMailItem& item : Work().Mail)
            marks.push_back(item.Spam);
        return marks;
    }
};

using Marks = std::vector<bool>;

// A junk row anywhere before the first server row cancels the whole call. One after it is only
// skipped. A row whose number has no message (9) is dropped from the result, but later rows are
// still marked.
TEST_F(Marking, MarkSpamActsOnServerRowsUnlessAJunkRowComesFirst) {
    struct TCase {
        const char* name;
        std::vector<TReviewRow> selected;
        Marks after;
        std::vector<int> icons; // of the rows marked, in selection order
    } cases[] = {
        {"junk row first", {Junk(0), Server(1), Server(2), Server(4)}, {0, 0, 0, 0}, {}},
        {"server row, then junk", {Server(2), Junk(0)}, {0, 1, 0, 0}, {kIconSpam}},
        {"protected shows spam", {Server(3), Server(1)}, {1, 0, 1, 0}, {kIconSpam, kIconSpam}},
        {"row of a message gone", {Server(9), Server(4)}, {0, 0, 0, 1}, {kIconSpam}},
        {"nothing selected", {}, {0, 0, 0, 0}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears every mark so each case starts from the same state and the cases don't depend on
        // their order.
        for (TMailItem& item : Work().Mail)
            item.Spam = false;
        std::vector<int> icons;
        // Each result names a row by its Index into the selection and gives the icon that row
        // should now show. The loop checks that no junk row is reported.
        for (const TRowIcon& changed : MarkSpam(Work(), c.selected, true)) {
            EXPECT_FALSE(c.selected[changed.Index].Junk);
            icons.push_back(changed.StatusIcon);
        }
        EXPECT_EQ(SpamMarks(), c.after);
        EXPECT_EQ(icons, c.icons);
    }
}

TEST_F(Marking, UnmarkSpamGivesTheMessageItsOwnIconBack) {
    const std::vector<TReviewRow> selected = {Server(3), Server(1)};
    MarkSpam(Work(), selected, true);
    // Unmarking returns the rows in selection order: message 3 goes back to the protected icon,
    // message 1 to its priority.
    const auto changed = MarkSpam(Work(), selected, false);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].StatusIcon, kIconProtected);
    EXPECT_EQ(changed[1].StatusIcon, 2); // the priority of a plain message
    EXPECT_EQ(SpamMarks(), Marks({0, 0, 0, 0}));
}

// SpamRows returns indices into rows, not message numbers. With 1 and 4 marked, rows 1 (Server(4))
// and 2 (Server(1)) match, while the junk row at 0 and Server(2) at 3 do not.
TEST_F(Marking, SpamRowsAreTheServerRowsOfSpamMessages) {
    const std::vector<TReviewRow> rows = {Junk(0), Server(4), Server(1), Server(2)};
    EXPECT_TRUE(SpamRows(Work(), rows).empty());
    Work().Mail.FindByMsgNum(1)->Spam = true;
    Work().Mail.FindByMsgNum(4)->Spam = true;
    EXPECT_EQ(SpamRows(Work(), rows), (std::vector<size_t>{1, 2}));
}

TEST_F(Marking, MarkAccountViewedKeepsExactlyTheIdentifiersHeld) {
    // The list starts with an identifier no message has and a duplicate of m1. Afterwards it holds
    // each message's identifier once, in mail order, and the stale one is gone.
    Work().ViewedMsgIDs = {"<gone@example.com>", "<m1@example.com>"};
    host.Shown = 1;
    MarkShownAccountViewed(engine); // the account of the review list
    EXPECT_EQ(Work().ViewedMsgIDs,
              (std::vector<std::string>{"<m1@example.com>", "<m2@example.com>", "<m3@example.com>",
                                        "<m4@example.com>"}));
    for (const TMailItem& item : Work().Mail)
        EXPECT_TRUE(item.Viewed);
    EXPECT_EQ(host.TrayRefreshes, 1);

    // No account shown, or one without messages: nothing changes, the tray stays.
    AddAccount("Home");
    // Home has no messages, so keeping its list shows that marking an empty account leaves the
    // stored identifiers untouched.
    engine.Config.Account(engine.Config.IdAt(2)).ViewedMsgIDs = {"<kept@example.com>"};
    host.Shown = 0;
    MarkShownAccountViewed(engine);
    MarkAccountViewed(engine.Config, engine.Config.IdAt(2));
    MarkAccountViewed(engine.Config, TAccountId{99}); // no account has it
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(2)).ViewedMsgIDs,
              (std::vector<std::string>{"<kept@example.com>"}));
    EXPECT_EQ(host.TrayRefreshes, 1);
}

TEST_F(Marking, AddingSendersToAListMarksTheRowsWithBlackListSpam) {
    const std::vector<TReviewRow> selected = {
        Server(4, "carol@example.com"), Junk(0, "junk@spam.example"), Server(1, "bob@example.com")};
    engine.Config.Options.BlackListSpam = true;

    // Block, answered No: nothing is added or marked.
    EXPECT_TRUE(AddSendersOfRows(engine.Filter, engine.Config.IdAt(1), selected, true).empty());
    ASSERT_EQ(host.Questions.size(), 1u);
    // The question lists the senders sorted, each ending in CRLF, although the rows come as carol,
    // junk, bob. The junk sender is taken from the From cell.
    EXPECT_NE(host.Questions[0].find("bob@example.com\r\ncarol@example.com\r\n"
                                     "junk@spam.example\r\n"),
              std::string::npos);
    EXPECT_TRUE(engine.Filter.Lists.BlockList.empty());
    EXPECT_EQ(SpamMarks(), Marks({0, 0, 0, 0}));

    // Yes: the senders are blocked, the file written, the server rows marked.
    host.Answers = {true};
    // Only the two server rows come back as changed, so messages 4 and 1 get marked. The junk
    // row's sender is blocked but marks nothing.
    EXPECT_EQ(AddSendersOfRows(engine.Filter, engine.Config.IdAt(1), selected, true).size(), 2u);
    EXPECT_EQ(
        engine.Filter.Lists.BlockList,
        (std::vector<std::string>{"bob@example.com", "carol@example.com", "junk@spam.example"}));
    std::string file;
    ASSERT_TRUE(ReadFile(engine.Env.Folders.BlockListFile(), file));
    // The block list is also written to its file, one address per CRLF-ended line.
    EXPECT_NE(file.find("junk@spam.example\r\n"), std::string::npos);
    EXPECT_EQ(SpamMarks(), Marks({1, 0, 0, 1}));

    // Allow unmarks them again; without BlackListSpam the marks stay.
    AddSendersOfRows(engine.Filter, engine.Config.IdAt(1), {Server(4, "carol@example.com")}, false);
    // Allowing carol unmarks message 4 while message 1 keeps its mark.
    EXPECT_EQ(SpamMarks(), Marks({1, 0, 0, 0}));
    engine.Config.Options.BlackListSpam = false;
    EXPECT_TRUE(AddSendersOfRows(engine.Filter, engine.Config.IdAt(1),
                                 {Server(1, "bob@example.com")}, false)
                    .empty());
    EXPECT_EQ(SpamMarks(), Marks({1, 0, 0, 0}));
    // The allow list keeps both allowed senders in sorted order, even though bob was added without
    // any row changing.
    EXPECT_EQ(engine.Filter.Lists.AllowList,
              (std::vector<std::string>{"bob@example.com", "carol@example.com"}));
}

} // namespace
} // namespace qm
