// The tray's composition from the accounts, the options and the run's state: images,
// cycling, tip, the counts kept for the command actions and the notification plug-ins.
#include "notify/uTray.h"

#include "notify/uTrayMenu.h"

#include "config/uColorText.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {

// Readable failures: "set 3", "count 12 on 0x800000", "star 6 in 0xff".
void PrintTo(const TTrayImage& image, std::ostream* out) {
    // Each image kind prints only the fields that kind fills, so a failed comparison of image
    // lists reads like "count 12 on 0x800000" rather than raw bytes.
    switch (image.Kind) {
    case TTrayImage::TKind::SetIcon:
        *out << "set " << static_cast<int>(image.Icon);
        break;
    case TTrayImage::TKind::Count:
        *out << "count " << image.Count.Count << " on 0x" << std::hex << image.Count.Color
             << std::dec;
        break;
    case TTrayImage::TKind::Star:
        *out << "star " << static_cast<int>(image.Icon) << " in 0x" << std::hex << image.Tint
             << std::dec;
        break;
    }
}

namespace {

class Tray : public ::testing::Test {
protected:
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    // Members are built in declaration order, so host, clock and folder already exist when the
    // engine is given references to them; moving this line above them would hand the engine
    // unbuilt objects.
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};

    // A fixed check time makes every tip end in "-- Checked: 12:00".
    Tray() { engine.LastCheckTime = "12:00"; }

    TAccountItem& AddAccount(const std::string& name, const std::string& color) {
        TAccountItem& account = engine.Config.Accounts.Add();
        account.Name = name;
        account.Color = color;
        account.Enabled = true;
        return account;
    }
    // Adds count messages held by the account.
    static void Hold(TAccountItem& account, int count, bool viewed = false, bool isNew = true,
                     bool ignored = false) {
        for (int i = 0; i < count; ++i) {
            TMailItem& item = account.Mail.Add();
            // Count() is taken after Add, so the first identifier for Work is "<Work1@x>" and each
            // one in an account differs.
            item.MsgID = "<" + account.Name + std::to_string(account.Mail.Count()) + "@x>";
            item.Viewed = viewed;
            item.New = isNew;
            item.Ignored = ignored;
            if (ignored) ++account.IgnoredCount;
        }
    }
    static TTrayImage Count(int32_t count, uint32_t color) {
        return TTrayImage::CountIcon(count, color);
    }
    static TTrayImage Set(TTrayIcon icon) { return TTrayImage::Set(icon); }
};

TEST_F(Tray, NoMailShowsTheNormalIconAndTheCheckTime) {
    // With no accounts there is one normal image; CycleMs 0 means the images are not cycled.
    TTrayView view = ComposeTray(engine).View;
    EXPECT_EQ(view.Images, std::vector<TTrayImage>{Set(TTrayIcon::Normal)});
    EXPECT_EQ(view.CycleMs, 0);
    EXPECT_EQ(view.Tip, "No new mail -- Checked: 12:00");

    // Accounts without mail, before the first check.
    AddAccount("Work", "clRed");
    // An empty check time leaves the tip ending right after "Checked: ".
    engine.LastCheckTime.clear();
    EXPECT_EQ(ComposeTray(engine).View.Tip, "No new mail -- Checked: ");
}

TEST_F(Tray, OneAccountCountsWhatIsHeldLessTheIgnored) {
    TAccountItem& work = AddAccount("Work", "clNavy");
    Hold(work, 2);
    Hold(work, 1, false, true, true);
    // Three held, one ignored: the count is 3 - 1 = 2, and navy counts as dark, so its text is
    // white. FirstMailAccount is the one-based position of the first account with mail.
    const TTrayStatus status = ComposeTray(engine);
    EXPECT_EQ(status.View.Images, std::vector<TTrayImage>{Count(2, kColorNavy)});
    EXPECT_EQ(status.View.Images[0].Count.TextColor, kColorWhite);
    EXPECT_EQ(status.View.CycleMs, 0);
    EXPECT_EQ(status.View.Tip, "2 messages in Work -- Checked: 12:00");
    EXPECT_EQ(status.TrayMailCount, 2);
    EXPECT_EQ(status.FirstMailAccount, 1);

    // One message reads "message"; a message marked viewed still counts without ResetTray.
    work.Mail.Items(1).Viewed = true;
    // With IgnoredCount set to 2, held 3 - 2 = 1 gives the singular "message"; the viewed item
    // still counts because ResetTray is off.
    work.Mail.Items(0).Ignored = true;
    work.IgnoredCount = 2;
    EXPECT_EQ(ComposeTray(engine).View.Tip, "1 message in Work -- Checked: 12:00");
}

TEST_F(Tray, AccountsWithMailBlendTheFirstAndLastColour) {
    Hold(AddAccount("Work", "clRed"), 3);
    AddAccount("Empty", "clWhite");
    Hold(AddAccount("Home", "clBlue"), 4);
    const TTrayStatus status = ComposeTray(engine);
    // The empty account between them is skipped: red and blue, the first and last accounts with
    // mail, blend to 0x7F007F, and 3 + 4 gives 7.
    EXPECT_EQ(status.View.Images, std::vector<TTrayImage>{Count(7, 0x7F007F)});
    EXPECT_EQ(status.View.Tip, "7 messages in 2 accounts. -- Checked: 12:00");
    EXPECT_EQ(status.FirstMailAccount, 1);

    // Animated: the new-mail icon alternates with the count.
    engine.Config.Options.AnimatedTray = true;
    const TTrayView animated = ComposeTray(engine).View;
    EXPECT_EQ(animated.Images,
              (std::vector<TTrayImage>{Count(7, 0x7F007F), Set(TTrayIcon::NewMail)}));
    // AnimatedTray adds the new-mail image after the count, and the two alternate every 1500 ms.
    EXPECT_EQ(animated.CycleMs, 1500);
}

TEST_F(Tray, RotatingShowsEachAccountInTurnWithItsError) {
    engine.Config.Options.RotateIcon = true;
    Hold(AddAccount("Work", "clRed"), 3);
    TAccountItem& broken = AddAccount("Broken", "clYellow");
    broken.HasError = true;
    broken.Status = "Connection Error: refused -- 12:00";
    AddAccount("Empty", "clWhite");
    Hold(AddAccount("Home", "clLime"), 12);
    const TTrayView view = ComposeTray(engine).View;
    // One image per account that has mail or an error, in account order; the empty account gets
    // none, and clLime is drawn as the darker lime.
    EXPECT_EQ(view.Images, (std::vector<TTrayImage>{Count(3, kColorRed), Set(TTrayIcon::Error),
                                                    Count(12, kColorDarkLime)}));
    EXPECT_EQ(view.CycleMs, 1500);
    // The account in error tells why, in place of the counts.
    EXPECT_EQ(view.Tip, "Connection Error: refused -- 12:00");

    // With NoError the counts show as if there were no error; the tip still tells it.
    engine.Config.Options.NoError = true;
    // NoError drops only the error image from the rotation.
    const TTrayView quiet = ComposeTray(engine).View;
    EXPECT_EQ(quiet.Images,
              (std::vector<TTrayImage>{Count(3, kColorRed), Count(12, kColorDarkLime)}));
    EXPECT_EQ(quiet.Tip, "Connection Error: refused -- 12:00");
}

TEST_F(Tray, RotatingOneAccountAnimatedAlternatesWithTheNewMailIcon) {
    engine.Config.Options.RotateIcon = true;
    engine.Config.Options.AnimatedTray = true;
    AddAccount("Empty", "clWhite");
    Hold(AddAccount("Home", "clTeal"), 1);
    // Rotating over a single account that has mail still pairs its count with the new-mail image
    // when animated.
    const TTrayView view = ComposeTray(engine).View;
    EXPECT_EQ(view.Images,
              (std::vector<TTrayImage>{Count(1, kColorTeal), Set(TTrayIcon::NewMail)}));
    EXPECT_EQ(view.CycleMs, 1500);
    EXPECT_EQ(view.Tip, "1 message in Home -- Checked: 12:00");
}

TEST_F(Tray, ErrorWithoutMailShowsTheErrorIconUnlessNoError) {
    TAccountItem& work = AddAccount("Work", "clRed");
    work.HasError = true;
    work.Status = "Error: Still busy checking -- 12:00";
    TTrayView view = ComposeTray(engine).View;
    EXPECT_EQ(view.Images, std::vector<TTrayImage>{Set(TTrayIcon::Error)});
    EXPECT_EQ(view.Tip, work.Status);
    engine.Config.Options.NoError = true;
    EXPECT_EQ(ComposeTray(engine).View.Images, std::vector<TTrayImage>{Set(TTrayIcon::Normal)});
}

// ResetTray counts only unviewed mail: Seen's five viewed messages drop out, so the first account
// with mail becomes Work at position 2.
TEST_F(Tray, ResetTrayCountsOnlyWhatIsUnviewed) {
    engine.Config.Options.ResetTray = true;
    Hold(AddAccount("Seen", "clRed"), 5, true);
    TAccountItem& work = AddAccount("Work", "clNavy");
    Hold(work, 2, true);
    Hold(work, 3, false);
    Hold(work, 1, false, true, true); // ignored: never counts
    const TTrayStatus status = ComposeTray(engine);
    EXPECT_EQ(status.TrayMailCount, 3);
    EXPECT_EQ(status.FirstMailAccount, 2);
    EXPECT_EQ(status.View.Images, std::vector<TTrayImage>{Count(3, kColorNavy)});
    EXPECT_EQ(status.View.Tip, "3 messages in Work -- Checked: 12:00");
}

TEST_F(Tray, AutoCheckOffShowsOnlyThat) {
    Hold(AddAccount("Work", "clRed"), 3);
    engine.AutoCheck = false;
    // UpdateTray with AutoCheck off never sets the engine's counts, so they keep their starting 0
    // and -1.
    const TTrayView view = UpdateTray(engine);
    EXPECT_EQ(view.Images, std::vector<TTrayImage>{Set(TTrayIcon::AutoCheckOff)});
    EXPECT_EQ(view.CycleMs, 0);
    EXPECT_EQ(view.Tip, "Quillmarsh\r\nQuillmarsh AutoCheck disabled");
    // The counts the command actions read are those of the last tray that showed them.
    EXPECT_EQ(engine.TrayMailCount, 0);
    EXPECT_EQ(engine.FirstMailAccount, -1);
}

TEST_F(Tray, TipIsCutToWhatTheTrayShows) {
    Hold(AddAccount(std::string(130, 'a'), "clRed"), 1);
    const std::string tip = ComposeTray(engine).View.Tip;
    // "1 message in " is 13 characters, plus 114 of the name gives 127 characters in all.
    EXPECT_EQ(tip, "1 message in " + std::string(114, 'a'));

    // Characters, not bytes: a name in Greek is cut between its letters.
    std::string greek;
    // Each alpha is two bytes, so 114 characters end at byte 228 and no letter is split.
    for (int i = 0; i < 130; ++i)
        greek += "\xCE\xB1"; // alpha
    engine.Config.Accounts.Items(0).Name = greek;
    EXPECT_EQ(ComposeTray(engine).View.Tip, "1 message in " + greek.substr(0, 2 * 114));
}

// The plug-in's Notify is a plain function pointer with no context, so the calls are recorded in a
// global that the test clears first.
std::vector<std::vector<int32_t>> gNotified;
void RecordNotify(int32_t total, int32_t unviewed, int32_t newCount, uint8_t unviewedOnly) {
    gNotified.push_back({total, unviewed, newCount, unviewedOnly});
}

TEST_F(Tray, UpdateKeepsTheCountsAndTellsTheNotificationPlugins) {
    gNotified.clear();
    // Two plug-ins, the first enabled and the second not, to show that only enabled ones are
    // called.
    for (bool enabled : {true, false}) {
        auto plugin = std::make_unique<TPluginNotify>();
        plugin->Enabled = enabled;
        plugin->Notify = &RecordNotify;
        engine.Config.PluginList.push_back(std::move(plugin));
    }
    AddAccount("Empty", "clRed");
    TAccountItem& work = AddAccount("Work", "clNavy");
    Hold(work, 2, true, false); // held, viewed, not new
    Hold(work, 3, false, true); // unviewed and new
    Hold(work, 1, false, true, true);
    // Six held, one ignored: total 6 - 1 = 5, unviewed 3 and new 3, as the ignored message is left
    // out of those too; the last value is ResetTray as 1.
    engine.Config.Options.ResetTray = true;

    const TTrayView view = UpdateTray(engine);
    EXPECT_EQ(view, ComposeTray(engine).View);
    EXPECT_EQ(engine.TrayMailCount, 3);
    EXPECT_EQ(engine.FirstMailAccount, 2);
    // Held less ignored, unviewed, new, and the ResetTray switch; the disabled one hears nothing.
    EXPECT_EQ(gNotified, (std::vector<std::vector<int32_t>>{{5, 3, 3, 1}}));

    // Switched off, the tray says only that: the counts stay and nobody is told.
    engine.AutoCheck = false;
    // Marking everything viewed would change the counts if they were recomputed; TrayMailCount
    // staying 3 shows that UpdateTray with AutoCheck off leaves them alone and calls no plug-in.
    for (TMailItem& item : work.Mail)
        item.Viewed = true;
    UpdateTray(engine);
    EXPECT_EQ(engine.TrayMailCount, 3);
    EXPECT_EQ(gNotified.size(), 1u);
}

TEST_F(Tray, CheckingIndicationFollowsTheOption) {
    Hold(AddAccount("Work", "clRed"), 2);
    AddAccount("Home", "clNavy");
    const TTrayView shown = ComposeTray(engine).View;
    const std::string tip = "Quillmarsh\r\nChecking Home ...";
    struct TCase {
        int Option;
        std::vector<TTrayImage> Images;
        int CycleMs;
    };
    // Option 0 keeps what is shown, 1 shows the checking icon, 2 one star tinted in Home's navy,
    // and 3 three stars cycling every 100 ms; the tip names the account being checked in every
    // case.
    const TCase cases[] = {
        {0, shown.Images, shown.CycleMs},
        {1, {Set(TTrayIcon::Checking)}, 0},
        {2, {TTrayImage::Star(TTrayIcon::Star1, kColorNavy)}, 0},
        {3,
         {TTrayImage::Star(TTrayIcon::Star1, kColorNavy),
          TTrayImage::Star(TTrayIcon::Star2, kColorNavy),
          TTrayImage::Star(TTrayIcon::Star3, kColorNavy)},
         100},
    };
    for (const TCase& c : cases) {
        engine.Config.Options.CheckingIcon = c.Option;
        // IdAt(2) is Home, the second account, which supplies both the colour and the name.
        const TTrayView view = CheckingTray(engine.Config, engine.Config.IdAt(2), shown);
        EXPECT_EQ(view.Images, c.Images) << "CheckingIcon " << c.Option;
        EXPECT_EQ(view.CycleMs, c.CycleMs) << "CheckingIcon " << c.Option;
        EXPECT_EQ(view.Tip, tip) << "CheckingIcon " << c.Option;
    }
    // No such account: nothing changes.
    EXPECT_EQ(CheckingTray(engine.Config, TAccountId{99}, shown), shown);
}

TEST_F(Tray, DeletingAndResetReplaceWhatIsShown) {
    TTrayView shown;
    shown.Images = {Set(TTrayIcon::Checking), Set(TTrayIcon::NewMail)};
    shown.CycleMs = 1500;
    shown.Tip = "tip";
    // Deleting replaces only the first image and stops the cycling; the remaining images and the
    // tip stay as they were.
    const TTrayView deleting = DeletingTray(shown);
    EXPECT_EQ(deleting.Images,
              (std::vector<TTrayImage>{Set(TTrayIcon::Deleting), Set(TTrayIcon::NewMail)}));
    EXPECT_EQ(deleting.CycleMs, 0);
    EXPECT_EQ(deleting.Tip, "tip");

    // Reset goes back to the single normal image whatever was shown before.
    const TTrayView reset = ResetTray(shown);
    EXPECT_EQ(reset.Images, std::vector<TTrayImage>{Set(TTrayIcon::Normal)});
    EXPECT_EQ(reset.CycleMs, 0);
}

// A check pass as the tray lives it: the indication for each account, then the composition.
TEST_F(Tray, ModelFollowsTheAccountStates) {
    Hold(AddAccount("Work", "clRed"), 2);
    // The model starts on the normal image before any account state has been shown.
    TTrayModel tray;
    EXPECT_EQ(tray.Shown().Images, std::vector<TTrayImage>{Set(TTrayIcon::Normal)});
    engine.Config.Options.CheckingIcon = 1;
    EXPECT_EQ(tray.ShowAccountState(engine, engine.Config.IdAt(1), TAccountState::Checking).Images,
              std::vector<TTrayImage>{Set(TTrayIcon::Checking)});
    // Returning to Normal composes the tray as UpdateTray would, which also stores the engine's
    // mail count.
    EXPECT_EQ(tray.ShowAccountState(engine, engine.Config.IdAt(1), TAccountState::Normal),
              UpdateTray(engine));
    EXPECT_EQ(engine.TrayMailCount, 2);
    EXPECT_EQ(tray.ShowAccountState(engine, engine.Config.IdAt(1), TAccountState::Deleting).Images,
              std::vector<TTrayImage>{Set(TTrayIcon::Deleting)});
    // The deleting image changed only the images; Shown still carries the tip from the last
    // composition.
    EXPECT_EQ(tray.Shown().Tip, "2 messages in Work -- Checked: 12:00");
    EXPECT_EQ(tray.Reset().Images, std::vector<TTrayImage>{Set(TTrayIcon::Normal)});
}

TEST_F(Tray, MenuCheckMarksFollowTheSwitches) {
    // Only checkable items are collected, in menu order, so the expected list fixes both which
    // commands carry check marks and their order.
    const auto marks = [&] {
        std::vector<std::pair<TTrayCommand, bool>> checked;
        for (const TTrayMenuItem& item : TrayMenu(engine))
            if (item.Checkable) checked.emplace_back(item.Command, item.Checked);
        return checked;
    };
    using M = std::vector<std::pair<TTrayCommand, bool>>;
    // By default AutoCheck is on and SuspendSound off; the marks follow the engine's switches
    // directly.
    EXPECT_EQ(marks(), (M{{TTrayCommand::AutoCheck, true}, {TTrayCommand::SuspendSound, false}}));
    engine.AutoCheck = false;
    engine.SuspendSound = true;
    EXPECT_EQ(marks(), (M{{TTrayCommand::AutoCheck, false}, {TTrayCommand::SuspendSound, true}}));
}

} // namespace
} // namespace qm
