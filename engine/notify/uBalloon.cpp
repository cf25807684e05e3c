// The balloon notice's title and length rules.
#include "notify/uBalloon.h"

#include "core/uUtf8.h"

namespace qm {
namespace {

constexpr size_t kLongText = 256; // from here on the text is cut and marked
constexpr size_t kCutText = 250;
constexpr const char* kProduct = "Quillmarsh";

} // namespace

TBalloonNotice BalloonNotice(const std::string& title, const std::string& text) {
    TBalloonNotice notice;
    const std::string cut = CutUtf8Characters(text, kLongText - 1);
    notice.Text = cut.size() == text.size() ? text : CutUtf8Characters(text, kCutText) + " ...";
    notice.Text = CutUtf8Characters(notice.Text, TBalloonNotice::kMaxText);
    notice.Title = title.rfind(kProduct, 0) == 0 ? title : std::string(kProduct) + " - " + title;
    notice.Title = CutUtf8Characters(notice.Title, TBalloonNotice::kMaxTitle);
    return notice;
}

} // namespace qm
