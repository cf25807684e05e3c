// The mail summary: the rows of the information window's two pages, the "Mail Info" balloon
// that stands in for it, and where the window opens.
#pragma once

#include "checking/uEngine.h"

#include <string>
#include <vector>

namespace qm {

class TConfiguration;

struct TMailInfoRow {
    std::string Cells[4];
    int Icon = 0; // a status icon code on the "New Mail" page, a tab icon on "Summary"
    bool operator==(const TMailInfoRow&) const = default;
};

// New messages not ignored.
int CountNew(const TAccountItem& account);

// "New Mail": every new message held, account by account in message order: Account, From,
// Subject, Size ("12 KB"); icon: the message's status icon.
std::vector<TMailInfoRow> NewMailRows(const TConfiguration& config);

// "Summary": every enabled account (with skipEmpty, only those holding messages): Account,
// Messages, New, Size ("12 KB"); icon: the account's tab icon.
std::vector<TMailInfoRow> SummaryRows(const TConfiguration& config, bool skipEmpty);

// The "Mail Info" balloon's text: one line per account of the summary, the name padded to 75
// pixels in the notices' font, then its messages, new messages and size, tab-separated, each
// line ending with CR LF.
std::string MailInfoBalloonText(const TConfiguration& config, bool skipEmpty);

// The information window's place: in the work area's bottom-right corner, 16 pixels from its
// right edge and 4 above its bottom, beside the tray; with the tray in a panel at the top of
// the screen, in the top-right corner, 4 below the work area's top.
struct TInfoPlace {
    int Left = 0, Top = 0;
    bool operator==(const TInfoPlace&) const = default;
};
TInfoPlace PlaceInfoWindow(int workLeft, int workTop, int workWidth, int workHeight, int width,
                           int height, bool trayAtTop = false);

} // namespace qm
