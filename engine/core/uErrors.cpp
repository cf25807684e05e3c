// The network error kinds: passing one on with more context keeps its kind.
#include "core/uErrors.h"

namespace qm {

// Builds a new error of the same kind rather than wrapping the old one, so a catch by kind still
// matches once the context is added; ServerReply is carried over unchanged.
void RethrowWithContext(const ENetworkError& error, const std::string& context) {
    const std::string text = context + error.what();
    if (dynamic_cast<const ELoginRefused*>(&error)) throw ELoginRefused(text, error.ServerReply);
    // ENoStartTls derives from ETlsRefused, so it is tested first to keep its own kind.
    if (dynamic_cast<const ENoStartTls*>(&error)) throw ENoStartTls(text, error.ServerReply);
    if (dynamic_cast<const ETlsRefused*>(&error)) throw ETlsRefused(text, error.ServerReply);
    if (dynamic_cast<const ETimeout*>(&error)) throw ETimeout(text, error.ServerReply);
    if (dynamic_cast<const EConnectionLost*>(&error))
        throw EConnectionLost(text, error.ServerReply);
    if (dynamic_cast<const EServerRefused*>(&error)) throw EServerRefused(text, error.ServerReply);
    if (dynamic_cast<const EProtocolViolation*>(&error))
        throw EProtocolViolation(text, error.ServerReply);
    // Any kind not tested above becomes a plain ENetworkError.
    throw ENetworkError(text, error.ServerReply);
}

} // namespace qm
