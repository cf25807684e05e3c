// File name, text file and reply quoting of the preview window.
#include "review/uPreviewText.h"

#include "core/uUtf8.h"

namespace qm {
namespace {

constexpr std::string_view kBlanked = "\"*./<>\\";

} // namespace

std::string ProposedSaveName(std::string_view subject) {
    // rfind keeps only the text after the last colon, so "Re: Fwd: Plan" becomes " Plan". The
    // leading blank is trimmed below.
    const size_t colon = subject.rfind(':');
    std::string name(colon == std::string_view::npos ? subject : subject.substr(colon + 1));
    for (char& c : name)
        if (kBlanked.find(c) != std::string_view::npos) c = ' ';
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Here first is not npos, so find_last_not_of also finds a non-blank. The length last - first
    // + 1 keeps both end characters.
    return MarkBidiControls(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

std::string PreviewTextFile(std::string_view from, std::string_view to, std::string_view subject,
                            std::string_view body) {
    std::string text;
    // The fixed text is 94 characters: labels 6 + 4 + 9, three newlines, then the 70-dash rule and
    // two newlines. So 100 covers it with room to spare.
    text.reserve(body.size() + from.size() + to.size() + subject.size() + 100);
    text.append("From: ").append(from).append("\n");
    text.append("To: ").append(to).append("\n");
    text.append("Subject: ").append(subject).append("\n");
    text.append(70, '-').append("\n\n");
    text.append(body);
    return text;
}

std::string QuoteReply(std::string_view text) {
    std::string quoted = "\n> ";
    quoted.reserve(text.size() + text.size() / 16 + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR followed by an LF skips the LF, so the pair makes one quoted break. A lone CR
            // or a lone LF makes one break each.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            quoted += "\n> ";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

} // namespace qm
