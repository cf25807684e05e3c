// The mail summary: the information window's rows, the balloon that stands in for it, and
// where the window opens.
#include "notify/uMailInfo.h"

#include "review/uReviewList.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class MailInfo : public ::testing::Test {
protected:
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};

    TAccountItem& AddAccount(const std::string& name, bool enabled = true) {
        TAccountItem& account = engine.Config.Accounts.Add();
        account.Name = name;
        account.Enabled = enabled;
        return account;
    }
    static TMailItem& Hold(TAccountItem& account, const std::string& from, bool isNew,
                           int32_t size = 3) {
        TMailItem& item = account.Mail.Add();
        item.From = from;
        item.Subject = "About " + from;
        item.MsgID = "<" + from + "@x>";
        item.New = isNew;
        item.Size = size;
        account.TotalSize += size;
        return item;
    }
};

TEST_F(MailInfo, NewMailListsOnlyNewMessagesInAccountAndMessageOrder) {
    TAccountItem& work = AddAccount("Work");
    TAccountItem& home = AddAccount("Home", false); // disabled accounts' new mail shows too
    Hold(work, "ann", true, 12);
    Hold(work, "bob", false);
    Hold(home, "cid", true).Attachment = true;
    Hold(work, "dan", true).Ignored = true;

    const std::vector<TMailInfoRow> rows = NewMailRows(engine.Config);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (TMailInfoRow{{"Work", "ann", "About ann", "12 KB"}, kIconNew}));
    EXPECT_EQ(rows[1].Cells[1], "dan");
    EXPECT_EQ(rows[1].Icon, kIconIgnored);
    EXPECT_EQ(rows[2], (TMailInfoRow{{"Home", "cid", "About cid", "3 KB"}, kIconNewAttachment}));
}

TEST_F(MailInfo, SummaryCountsEnabledAccountsAndSkipsEmptyOnesWhenAsked) {
    TAccountItem& work = AddAccount("Work");
    AddAccount("Empty");
    TAccountItem& off = AddAccount("Off", false);
    Hold(work, "ann", true, 10);
    Hold(work, "bob", false, 5);
    Hold(work, "cid", true).Ignored = true; // new but ignored: not counted as new
    Hold(off, "dan", true);

    const std::vector<TMailInfoRow> all = SummaryRows(engine.Config, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (TMailInfoRow{{"Work", "3", "1", "18 KB"}, kTabUnviewed}));
    EXPECT_EQ(all[1], (TMailInfoRow{{"Empty", "0", "0", "0 KB"}, kTabIdle}));

    const std::vector<TMailInfoRow> skipped = SummaryRows(engine.Config, true);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].Cells[0], "Work");
}

TEST_F(MailInfo, BalloonHasOneLinePerSummaryAccount) {
    TAccountItem& work = AddAccount("Work");
    AddAccount("Empty");
    TAccountItem& home = AddAccount("Home");
    Hold(work, "ann", true, 7);
    Hold(home, "bob", false, 2);

    // The recording host's characters are 6 pixels wide: 75 pixels take 13 characters.
    EXPECT_EQ(MailInfoBalloonText(engine.Config, true),
              "Work         \t1 msgs.\t (1 new) \t7 KB\r\n"
              "Home         \t1 msgs.\t (0 new) \t2 KB\r\n");
    EXPECT_EQ(
        MailInfoBalloonText(engine.Config, false).find("Empty        \t0 msgs.\t (0 new) \t0 KB"),
        std::string("Work         \t1 msgs.\t (1 new) \t7 KB\r\n").size());
}

TEST_F(MailInfo, WindowSitsInTheWorkAreasBottomRightCorner) {
    EXPECT_EQ(PlaceInfoWindow(0, 0, 1280, 770, 373, 209), (TInfoPlace{891, 557}));
    // A second screen to the right, with a panel at its top.
    EXPECT_EQ(PlaceInfoWindow(1280, 30, 1920, 1050, 400, 200), (TInfoPlace{2784, 876}));
    // That panel holds the tray: the window comes down from the top instead.
    EXPECT_EQ(PlaceInfoWindow(1280, 30, 1920, 1050, 400, 200, true), (TInfoPlace{2784, 34}));
}

} // namespace
} // namespace qm
