// The mail summary's rows and balloon text.
#include "notify/uMailInfo.h"

#include "core/uTextWidth.h"
#include "review/uReviewList.h"

namespace qm {
namespace {

// The number is printed as given, not divided: 12 becomes "12 KB".
std::string Kilobytes(int64_t size) {
    return std::to_string(size) + " KB";
}

// Disabled accounts are always left out. With skipEmpty, accounts holding no message are left out
// too, whatever their new count.
bool InSummary(const TAccountItem& account, bool skipEmpty) {
    return account.Enabled && (!skipEmpty || account.Mail.Count() > 0);
}

} // namespace

int CountNew(const TAccountItem& account) {
    int count = 0;
    for (const TMailItem& item : account.Mail)
        if (item.New && !item.Ignored) ++count;
    return count;
}

// Only the New flag is tested here: neither the account's Enabled flag nor the message's Ignored
// flag filters a row.
std::vector<TMailInfoRow> NewMailRows(const TConfiguration& config) {
    std::vector<TMailInfoRow> rows;
    for (const TAccountItem& account : config.Accounts) {
        for (const TMailItem& item : account.Mail) {
            if (!item.New) continue;
            rows.push_back({{account.Name, item.From, item.Subject, Kilobytes(item.Size)},
                            MailStatusIcon(item)});
        }
    }
    return rows;
}

std::vector<TMailInfoRow> SummaryRows(const TConfiguration& config, bool skipEmpty) {
    std::vector<TMailInfoRow> rows;
    for (const TAccountItem& account : config.Accounts) {
        if (!InSummary(account, skipEmpty)) continue;
        // Messages counts every item held, ignored ones included, while New comes from CountNew,
        // which skips ignored ones.
        rows.push_back({{account.Name, std::to_string(account.Mail.Count()),
                         std::to_string(CountNew(account)), Kilobytes(account.TotalSize)},
                        AccountTabState(account, config.Options, false).Icon});
    }
    return rows;
}

std::string MailInfoBalloonText(const TConfiguration& config, bool skipEmpty) {
    std::string text;
    for (const TAccountItem& account : config.Accounts) {
        if (!InSummary(account, skipEmpty)) continue;
        // The host measures the name's width, so the padding is in pixels, not characters.
        text += PadToWidth(config.Env.Host, account.Name, 75) + "\t" +
                std::to_string(account.Mail.Count()) + " msgs.\t (" +
                std::to_string(CountNew(account)) + " new) \t" + std::to_string(account.TotalSize) +
                " KB\r\n";
    }
    return text;
}

TInfoPlace PlaceInfoWindow(int workLeft, int workTop, int workWidth, int workHeight, int width,
                           int height, bool trayAtTop) {
    // A work area at 0, 0 of 1920 by 1040 and a 300 by 200 window give Left 1604 and Top 836, or
    // Top 4 with trayAtTop.
    const int left = workLeft + workWidth - width - 16;
    return {left, trayAtTop ? workTop + 4 : workTop + workHeight - height - 4};
}

} // namespace qm
