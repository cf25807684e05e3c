// The Preview command (placeholder until the flow is built).
#include "ui/uPreviewCommand.h"

namespace qm {

void PreviewSelected(TfrmPopMain&) {}
void PreviewServerMessage(TfrmPopMain&, int, const TReviewRow&) {}
void PreviewJunkMessage(TfrmPopMain&, int, const TReviewRow&) {}

} // namespace qm
