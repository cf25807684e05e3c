// GMime's set-up, shared by everything that reads or builds mail, and the lenient parser
// options shared by the header parser and the preview.
#include "core/uGMime.h"

#include <mutex>
#include <stdexcept>

namespace qm {

void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* LenientMimeOptions() {
    static GMimeParserOptions* const options = [] {
        EnsureGMime();
        GMimeParserOptions* created = g_mime_parser_options_new();
        if (!created) throw std::runtime_error("Cannot set up the mail decoder.");
        g_mime_parser_options_set_address_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(created, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(created, TRUE);
        // 8-bit bytes outside encoded words: UTF-8 when they form it, else Windows-1252.
        const char* charsets[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(created, charsets);
        return created;
    }();
    return options;
}

} // namespace qm
