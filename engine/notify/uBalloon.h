// A balloon notice as the desktop shows it: the title carries the product name, and the
// title and the text are cut to what a balloon holds.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

struct TBalloonNotice {
    static constexpr size_t kMaxTitle = 63; // characters
    static constexpr size_t kMaxText = 255;
    std::string Title;
    std::string Text;
    bool operator==(const TBalloonNotice&) const = default;
};

// A text of 256 characters or more becomes its first 250 and " ..."; a title that does not
// begin with "Quillmarsh" gets "Quillmarsh - " in front. Characters, not bytes, are counted.
TBalloonNotice BalloonNotice(const std::string& title, const std::string& text);

} // namespace qm
