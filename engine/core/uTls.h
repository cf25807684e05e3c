// TLS pieces of the socket transport: OpenSSL objects held by RAII, the client context,
// certificate verification against the system store with an optional fingerprint pin.
#pragma once

#include "core/uTransport.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

namespace qm {

struct TSslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using TSslCtxPtr = std::unique_ptr<SSL_CTX, TSslCtxFree>;
using TSslPtr = std::unique_ptr<SSL, TSslFree>;

// What verification saw during one handshake: the first failure and whether the pin
// stood in for it.
struct TTlsVerifyState {
    std::string PinHex; // normalised pin, empty: no pin
    int FirstError = 0; // X509_V_OK when nothing failed
    bool PinAccepted = false;
    std::string LeafFingerprint; // of the certificate that failed, empty when none did
};

// A client context: TLS 1.2 or later, the system's trusted certificates (OpenSSL honours
// SSL_CERT_FILE and SSL_CERT_DIR), peer verification required.
TSslCtxPtr MakeClientTlsContext();

// A client session on fd that verifies host (a name, or an IP literal) and records what
// verification saw in state, which must outlive the handshake.
TSslPtr MakeClientTlsSession(SSL_CTX* ctx, int fd, const std::string& host, TTlsVerifyState& state);

// The version, cipher and peer certificate's subject, issuer and validity of a session.
TTlsPeerInfo TlsSessionInfo(const SSL* ssl);

// A verification callback for a context that another library (libcurl) makes sessions of:
// installed on ctx with state, it records what verification saw in state and lets the
// certificate whose fingerprint equals state.PinHex stand in for any failure, as the
// socket transport's sessions do. With a pin, host (a name or an IP literal) is checked by
// OpenSSL itself, so that the pin can stand in for a name that does not match. False when
// it cannot be installed.
bool InstallPinnedVerification(SSL_CTX* ctx, TTlsVerifyState& state, const std::string& host);

// SHA-256 of the certificate's DER form as lowercase hex without separators.
std::string CertificateFingerprint(X509* certificate);
// "AB:CD:...", as certificate viewers show fingerprints.
std::string GroupedFingerprint(const std::string& hex);
// A pin as the user wrote it (any case, colons or blanks between the bytes) in the form
// CertificateFingerprint returns; empty when it is not 64 hex digits.
std::string NormalizeCertPin(std::string_view pin);

// The user-facing reason for a failed verification of host's certificate.
std::string TlsVerifyFailureText(const std::string& host, int verifyError);
// Empties OpenSSL's error queue of this thread and returns its first entry as text.
std::string TakeSslErrorText();

} // namespace qm
