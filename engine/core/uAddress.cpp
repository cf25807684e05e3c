// Text forms of the current message: an address as it is shown, the header and body text.
#include "core/uMessage.h"
#include "core/uText.h"

#include <string_view>

namespace qm {

namespace {

// A display name may stand unquoted when it holds only letters, digits, blanks and the
// atom characters of RFC 5322 section 3.2.3 (minus those that would need a quoted string).
bool NeedsQuotes(const std::string& name) {
    static constexpr std::string_view kAtomChars = " !#$%&'*+-/=?_`{}|~";
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || kAtomChars.find(c) != std::string_view::npos;
        if (!plain) return true;
    }
    return false;
}

} // namespace

std::string TAddress::Text() const {
    if (Name.empty()) return Address;
    std::string text;
    if (NeedsQuotes(Name)) {
        text += '"';
        for (char c : Name) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    } else {
        text = Name;
    }
    return text + " <" + Address + ">";
}

std::string TCurrentMessage::HeaderText() const {
    return JoinLines(Headers, /*endLast=*/false);
}

std::string TCurrentMessage::BodyText() const {
    return JoinLines(Body, /*endLast=*/false);
}

} // namespace qm
