// Making control characters visible for the terminal.
#include "uCliText.h"

#include "core/uUtf8.h"

#include <cstdio>

namespace qm::cli {

namespace {

// Bidirectional controls are marked first, then each byte is handled on its own. In line mode LF
// and tab pass, and a CR just before an LF is dropped, while a lone CR becomes ^M. C0 bytes and
// DEL become caret notation. A C1 character, 0xC2 followed by 0x80-0x9F in UTF-8, becomes
// <U+00XX>. Every other byte, other UTF-8 sequences included, is copied unchanged.
std::string Visible(std::string_view raw, bool keepLines) {
    const std::string text = MarkBidiControls(raw);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (keepLines && (byte == '\n' || byte == '\t')) {
            out += text[i];
        } else if (keepLines && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the line feed follows
        } else if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            // XOR with 0x40 gives the caret letter: ESC 0x1B becomes '[', BEL 0x07 becomes 'G',
            // and DEL 0x7F becomes '?'.
            out += static_cast<char>(byte ^ 0x40);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // "<U+009F>" is eight characters, so ten bytes hold it and its terminating null.
            char code[10];
            std::snprintf(code, sizeof code, "<U+%04X>",
                          static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])));
            out += code;
            // Skips the second byte of the C1 pair, which the code above has already shown.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string VisibleText(std::string_view text) {
    return Visible(text, false);
}

std::string VisibleLines(std::string_view text) {
    return Visible(text, true);
}

} // namespace qm::cli
