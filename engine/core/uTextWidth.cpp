// Fitting text to a width in pixels of the host's notice font.
#include "core/uTextWidth.h"

#include "core/uHost.h"
#include "core/uUtf8.h"

namespace qm {

std::string PadToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    while (host.TextWidth(result) < width) {
        const int before = host.TextWidth(result);
        result += ' ';
        if (host.TextWidth(result) <= before) break; // a blank that takes no room: give up
    }
    return result;
}

std::string CutToWidth(const THost& host, const std::string& text, int width) {
    std::string result = text;
    while (!result.empty() && host.TextWidth(result) > width)
        result = CutUtf8Bytes(result, result.size() - 1);
    return result;
}

std::string FitToWidth(const THost& host, const std::string& text, int width) {
    return host.TextWidth(text) < width ? PadToWidth(host, text, width)
                                        : CutToWidth(host, text, width);
}

} // namespace qm
