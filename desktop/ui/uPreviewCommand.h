// The Preview command of the review list: a server row is downloaded into a new preview
// window with progress and Stop, a junk row is read from its file.
#pragma once

#include "core/uObjects.h"
#include "review/uReviewList.h"

namespace qm {

class TfrmPopMain;

// The selected row of the review list previewed; "No message selected." when there is none.
void PreviewSelected(TfrmPopMain& window);
// The account's server row: a window opens, the message downloads and is shown, or the window
// goes or stays empty with the notice PreviewFromServer decides.
void PreviewServerMessage(TfrmPopMain& window, TAccountId account, const TReviewRow& row);
// A junk row of the account: its stored file in a window, or the box saying it is gone.
void PreviewJunkMessage(TfrmPopMain& window, TAccountId account, const TReviewRow& row);

} // namespace qm
