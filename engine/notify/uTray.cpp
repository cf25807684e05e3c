// The tray's composition: images, cycling and tip from the accounts and the options, and
// the indications shown while an account is checked or messages are deleted.
#include "notify/uTray.h"

#include "config/uColorText.h"
#include "core/uUtf8.h"

namespace qm {
namespace {

// This is used as CycleMs whenever the tray shows several images in turn.
constexpr int kRotateMs = 1500;   // one account's icon after the other
constexpr int kStarFrameMs = 100; // the animated star

struct TAccountCounts {
    int32_t Held = 0; // items less the ignored ones
    int32_t Unviewed = 0;
    int32_t New = 0;
};

TAccountCounts CountsOf(const TAccountItem& account) {
    TAccountCounts counts;
    // Held subtracts the stored IgnoredCount, while the loop tests each item's Ignored flag, so
    // the two are kept separately: 5 items with IgnoredCount 2 give Held 3.
    counts.Held = static_cast<int32_t>(account.Mail.Count()) - account.IgnoredCount;
    for (const TMailItem& item : account.Mail) {
        if (item.Ignored) continue;
        if (!item.Viewed) ++counts.Unviewed;
        if (item.New) ++counts.New;
    }
    return counts;
}

// One account with mail gives "3 messages in Work", without a full stop; more accounts give "7
// messages in 2 accounts.".
std::string MailTip(int32_t count, int accountsWithMail, const std::string& lastName) {
    std::string tip = std::to_string(count) + (count == 1 ? " message" : " messages") + " in ";
    if (accountsWithMail == 1) return tip + lastName;
    return tip + std::to_string(accountsWithMail) + " accounts.";
}

} // namespace

std::string CutTip(const std::string& tip) {
    return CutUtf8Characters(tip, TTrayView::kMaxTip);
}

TTrayStatus ComposeTray(const TEngine& engine) {
    const TOptions& options = engine.Config.Options;
    TTrayStatus status;
    TTrayView& view = status.View;

    // counts[i] belongs to Accounts.Items(i), and the later loops rely on the two indexes
    // matching.
    std::vector<TAccountCounts> counts;
    for (const TAccountItem& account : engine.Config.Accounts) {
        counts.push_back(CountsOf(account));
        status.Held += counts.back().Held;
        status.Unviewed += counts.back().Unviewed;
        status.New += counts.back().New;
    }
    // The count for each account follows the same option as TrayMailCount, so the icons and the
    // totals agree.
    const auto countOf = [&](size_t i) {
        return options.ResetTray ? counts[i].Unviewed : counts[i].Held;
    };
    int accountsWithMail = 0, first = 0;
    const TAccountItem* firstWithMail = nullptr;
    const TAccountItem* lastWithMail = nullptr;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (countOf(i) < 1) continue;
        ++accountsWithMail;
        lastWithMail = &engine.Config.Accounts.Items(i);
        // first stays 0 until an account qualifies, since a tab number is at least 1. With mail in
        // the accounts at indexes 0 and 2, first is 1, lastWithMail is index 2 and
        // accountsWithMail is 2.
        if (first == 0) {
            first = static_cast<int>(i) + 1; // the number of its tab
            firstWithMail = lastWithMail;
        }
    }
    status.FirstMailAccount = accountsWithMail == 0 ? -1 : first;
    status.TrayMailCount = options.ResetTray ? status.Unviewed : status.Held;

    // With automatic checking off, the counts are still filled in, but no error, count icon or
    // rotation is composed.
    if (!engine.AutoCheck) {
        view.Images = {TTrayImage::Set(TTrayIcon::AutoCheckOff)};
        view.Tip = CutTip("Quillmarsh\r\nQuillmarsh AutoCheck disabled");
        return status;
    }

    const TAccountItem* errorAccount = nullptr;
    // The first account in error, in account order, supplies the tip below.
    for (const TAccountItem& account : engine.Config.Accounts)
        if (!errorAccount && account.HasError) errorAccount = &account;
    // NoError hides only the error icon; errorAccount still decides the tip.
    const bool errorShown = errorAccount && !options.NoError;

    std::string tip;
    if (status.TrayMailCount < 1) {
        view.Images = {TTrayImage::Set(errorShown ? TTrayIcon::Error : TTrayIcon::Normal)};
        tip = "No new mail";
    } else {
        if (options.RotateIcon) {
            // Each account gets at most one image: the error icon when it is in error, even
            // without mail, its count icon otherwise, and nothing when it has neither.
            for (size_t i = 0; i < counts.size(); ++i) {
                const TAccountItem& account = engine.Config.Accounts.Items(i);
                if (account.HasError && !options.NoError)
                    view.Images.push_back(TTrayImage::Set(TTrayIcon::Error));
                else if (countOf(i) > 0)
                    view.Images.push_back(
                        TTrayImage::CountIcon(countOf(i), AccountColor(account.Color)));
            }
            // A single account's icon alternates with the new-mail icon; with two or more images,
            // they already take turns.
            if (options.AnimatedTray && view.Images.size() == 1)
                view.Images.push_back(TTrayImage::Set(TTrayIcon::NewMail));
            // Counts that disagree with the items held could leave nothing to show.
            if (view.Images.empty()) view.Images = {TTrayImage::Set(TTrayIcon::Normal)};
            // A single image stays still, with CycleMs left at 0.
            if (view.Images.size() > 1) view.CycleMs = kRotateMs;
        } else {
            // The desktop's icons are always true-colour: two accounts' colours blend.
            uint32_t color = kColorBlack;
            // Only the first and last accounts with mail are blended; the accounts between them do
            // not change the colour.
            if (accountsWithMail == 1)
                color = AccountColor(firstWithMail->Color);
            else if (accountsWithMail > 1)
                color = BlendColors(AccountColor(firstWithMail->Color),
                                    AccountColor(lastWithMail->Color));
            // An error that is shown replaces the count icon, so the count is then seen only in
            // the tip.
            view.Images = {errorShown ? TTrayImage::Set(TTrayIcon::Error)
                                      : TTrayImage::CountIcon(status.TrayMailCount, color)};
            if (options.AnimatedTray) {
                view.Images.push_back(TTrayImage::Set(TTrayIcon::NewMail));
                view.CycleMs = kRotateMs;
            }
        }
        // lastWithMail's name is used only when one account has mail, and then it is also the
        // first.
        tip = MailTip(status.TrayMailCount, accountsWithMail,
                      lastWithMail ? lastWithMail->Name : std::string());
    }
    // An account in error puts its status line, which holds the error, in the tip, even
    // when NoError keeps the error icon away.
    if (!errorAccount)
        view.Tip = CutTip(tip + engine.Config.StatusSeparator + "Checked: " + engine.LastCheckTime);
    else
        view.Tip = CutTip(errorAccount->Status);
    return status;
}

TTrayView UpdateTray(TEngine& engine) {
    TTrayStatus status = ComposeTray(engine);
    // When automatic checking is off, the engine's counts are left as they were and no plug-in is
    // told.
    if (!engine.AutoCheck) return std::move(status.View);
    engine.TrayMailCount = status.TrayMailCount;
    engine.FirstMailAccount = status.FirstMailAccount;
    // This is 1 when the tray counts unviewed messages (ResetTray), else 0.
    const uint8_t unviewedOnly = engine.Config.Options.ResetTray ? 1 : 0;
    for (const auto& plugin : engine.Config.PluginList) {
        // Only plug-ins of the notify kind that are enabled and have a Notify callback set are
        // called; the rest are passed over.
        auto* notify = dynamic_cast<TPluginNotify*>(plugin.get());
        if (notify && notify->Enabled && notify->Notify)
            notify->Notify(status.Held, status.Unviewed, status.New, unviewedOnly);
    }
    return std::move(status.View);
}

TTrayView CheckingTray(const TConfiguration& config, TAccountId id, const TTrayView& shown) {
    const TAccountItem* found = config.Accounts.Find(id);
    if (!found) return shown;
    const TAccountItem& account = *found;
    // Starting from the shown view keeps its images and cycle for option 0, so only the tip
    // changes then.
    TTrayView view = shown;
    const uint32_t tint = AccountColor(account.Color);
    switch (config.Options.CheckingIcon) {
    case 1:
        view.Images = {TTrayImage::Set(TTrayIcon::Checking)};
        // CycleMs is cleared so that a rotation running before does not carry over to the single
        // image.
        view.CycleMs = 0;
        break;
    case 2:
        view.Images = {TTrayImage::Star(TTrayIcon::Star1, tint)};
        view.CycleMs = 0;
        break;
    case 3:
        view.Images = {TTrayImage::Star(TTrayIcon::Star1, tint),
                       TTrayImage::Star(TTrayIcon::Star2, tint),
                       TTrayImage::Star(TTrayIcon::Star3, tint)};
        view.CycleMs = kStarFrameMs;
        break;
    default: // 0 "None", and any value the option should not hold: the images stay
        break;
    }
    view.Tip = CutTip("Quillmarsh\r\nChecking " + account.Name + " ...");
    return view;
}

TTrayView DeletingTray(const TTrayView& shown) {
    TTrayView view = shown;
    // The other images stay in the vector, but with CycleMs 0 only the first is shown.
    if (view.Images.empty())
        view.Images.push_back(TTrayImage::Set(TTrayIcon::Deleting));
    else
        view.Images.front() = TTrayImage::Set(TTrayIcon::Deleting);
    view.CycleMs = 0;
    return view;
}

TTrayView ResetTray(const TTrayView& shown) {
    TTrayView view = shown;
    // The tip is kept from the shown view; only the images and the cycle change.
    view.Images = {TTrayImage::Set(TTrayIcon::Normal)};
    view.CycleMs = 0;
    return view;
}

const TTrayView& TTrayModel::ShowAccountState(TEngine& engine, TAccountId id, TAccountState state) {
    switch (state) {
    case TAccountState::Checking:
        return ShowChecking(engine, id);
    case TAccountState::Deleting:
        return ShowDeleting();
    case TAccountState::Normal:
        break;
    }
    // Normal falls through to here and composes the tray afresh.
    return Update(engine);
}

} // namespace qm
