// TLS client context and certificate verification for the socket transport.
#include "core/uTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cctype>

namespace qm {

namespace {

// Accepts any string inet_pton parses as IPv4 or IPv6; the 16-byte buffer fits either form.
bool IsIpLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Runs for every certificate of the chain. A failure is remembered; a leaf certificate
// whose fingerprint equals the pin is accepted whatever the failure.
int VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    // A nonzero preverifyOk means OpenSSL accepted this certificate, so nothing is recorded.
    if (preverifyOk) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // The state is the one MakeClientTlsSession attached as app data; without it the failure
    // stands.
    auto* state = ssl ? static_cast<TTlsVerifyState*>(SSL_get_app_data(ssl)) : nullptr;
    if (!state) return 0;
    // Only the first failure is kept; later failures of the same chain leave it unchanged.
    if (state->FirstError == X509_V_OK) state->FirstError = X509_STORE_CTX_get_error(store);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf && state->LeafFingerprint.empty())
        state->LeafFingerprint = CertificateFingerprint(leaf);
    // The pin matches only a lowercase 64-digit hex string, the form CertificateFingerprint and
    // NormalizeCertPin produce; an empty pin never overrides a failure.
    if (!state->PinHex.empty() && leaf && CertificateFingerprint(leaf) == state->PinHex) {
        state->PinAccepted = true;
        return 1;
    }
    return 0;
}

} // namespace

TSslCtxPtr MakeClientTlsContext() {
    TSslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return nullptr;
    // Servers that offer only TLS 1.0 or 1.1 fail the handshake.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx.get());
    // With SSL_VERIFY_PEER, a 0 from the callback aborts the handshake.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, VerifyCallback);
    // SSL_write may report a partial write, and a retry may pass the unsent data from a different
    // buffer address.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

TSslPtr MakeClientTlsSession(SSL_CTX* ctx, int fd, const std::string& host,
                             TTlsVerifyState& state) {
    TSslPtr ssl(SSL_new(ctx));
    if (!ssl) return nullptr;
    // state must outlive the session, since VerifyCallback reads it through the app data during
    // the handshake.
    SSL_set_app_data(ssl.get(), &state);
    if (SSL_set_fd(ssl.get(), fd) != 1) return nullptr;
    SSL_set_connect_state(ssl.get());
    // An address gets no server name indication; the certificate's IP entries are checked against
    // it instead.
    if (IsIpLiteral(host)) {
        // RFC 6066 section 3: no server name indication for an address.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
            return nullptr;
    } else {
        if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) return nullptr;
        // Turns on the host-name check that yields X509_V_ERR_HOSTNAME_MISMATCH.
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return nullptr;
    }
    return ssl;
}

std::string CertificateFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string; SHA-256 gives 32 bytes, that is 64 hex digits.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string NormalizeCertPin(std::string_view pin) {
    std::string hex;
    for (char c : pin) {
        // Colons, blanks and tabs are skipped, so "AB:cd:…" becomes "abcd…"; any other non-hex
        // character, or a length other than 64, gives an empty result.
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex.size() == 64 ? hex : std::string();
}

std::string TlsVerifyFailureText(const std::string& host, int verifyError) {
    if (verifyError == X509_V_ERR_HOSTNAME_MISMATCH ||
        verifyError == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return "certificate does not match host " + host;
    return "certificate for " + host +
           " is not trusted: " + X509_verify_cert_error_string(verifyError);
}

std::string TakeSslErrorText() {
    // The whole OpenSSL error queue is emptied so later calls see no stale entries; only the
    // oldest entry is reported.
    unsigned long first = ERR_get_error();
    while (ERR_get_error() != 0) {
    }
    if (first == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(first, text, sizeof text);
    return text;
}

} // namespace qm
