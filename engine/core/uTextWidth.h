// Fitting text to a width in pixels, measured by the host's notice font (the columns of the
// mail information and the check's status).
#pragma once

#include <string>

namespace qm {

class THost;

// Blanks added until the text is at least width pixels wide.
std::string PadToWidth(const THost& host, const std::string& text, int width);
// Whole characters removed from the end until the text is at most width pixels wide.
std::string CutToWidth(const THost& host, const std::string& text, int width);
// Padded when narrower than width, else cut.
std::string FitToWidth(const THost& host, const std::string& text, int width);

} // namespace qm
