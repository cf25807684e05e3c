// TLS client context and certificate verification for the socket transport.
#include "core/uTls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>

namespace qm {

namespace {

// The buffer holds 16 bytes, enough for an IPv6 address, so it serves both families; text that
// parses as neither is treated as a host name.
bool IsIpLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// What a failed verification of the chain means for state: the failure is remembered; a
// leaf certificate whose fingerprint equals the pin is accepted whatever the failure.
int Verified(TTlsVerifyState* state, X509_STORE_CTX* store) {
    // Without a state there is no pin to consult, so the failure stands.
    if (!state) return 0;
    // Only the first failure is recorded, provided FirstError starts at X509_V_OK; later callbacks
    // for the same chain leave it as it is.
    if (state->FirstError == X509_V_OK) state->FirstError = X509_STORE_CTX_get_error(store);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    // X509_STORE_CTX_get0_cert yields the certificate being verified, not the one at the current
    // depth, so the pin is always compared with the leaf.
    if (leaf && state->LeafFingerprint.empty())
        state->LeafFingerprint = CertificateFingerprint(leaf);
    // The comparison is exact, so PinHex must be in CertificateFingerprint's lowercase form, as
    // NormalizeCertPin returns it.
    if (!state->PinHex.empty() && leaf && CertificateFingerprint(leaf) == state->PinHex) {
        state->PinAccepted = true;
        return 1;
    }
    return 0;
}

int VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    // A check that passed needs no pin, so nothing is recorded.
    if (preverifyOk) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    return Verified(ssl ? static_cast<TTlsVerifyState*>(SSL_get_app_data(ssl)) : nullptr, store);
}

// The context's own slot for the state: the library that makes the sessions keeps its own
// data in the sessions' application data.
int ContextStateIndex() {
    // The index is allocated once, on the first call, and reused; a negative value means none
    // could be allocated, which InstallPinnedVerification checks.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int ContextVerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    SSL_CTX* ctx = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    auto* state = ctx ? static_cast<TTlsVerifyState*>(SSL_CTX_get_ex_data(ctx, ContextStateIndex()))
                      : nullptr;
    // The leaf is remembered even when it passes: the library's own name check may refuse it.
    if (state && X509_STORE_CTX_get_error_depth(store) == 0 && state->LeafFingerprint.empty())
        if (X509* leaf = X509_STORE_CTX_get0_cert(store))
            state->LeafFingerprint = CertificateFingerprint(leaf);
    if (preverifyOk) return 1;
    // Verified records FirstError and the pin result here too, so this state ends up with the same
    // fields as a socket session's.
    if (!Verified(state, store)) return 0;
    // The library reads the session's verification result afterwards: the pin clears it.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

std::string NameLine(const X509_NAME* name) {
    if (!name) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    // RFC 2253 form without escaping bytes above 0x7F, so UTF-8 names stay readable instead of
    // becoming escape sequences.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory BIO's data has no terminating null, so the text is built from the returned
    // length.
    std::string text(data ? data : "", size > 0 ? static_cast<size_t>(size) : 0);
    BIO_free(bio);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    if (!time) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    // The time is printed in OpenSSL's own format and read back from the memory BIO the same way
    // as in NameLine.
    ASN1_TIME_print(bio, time);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data ? data : "", size > 0 ? static_cast<size_t>(size) : 0);
    BIO_free(bio);
    return text;
}

} // namespace

TSslCtxPtr MakeClientTlsContext() {
    TSslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return nullptr;
    // Every session made from this context refuses to negotiate below TLS 1.2.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx.get());
    // With SSL_VERIFY_PEER a failed verification aborts the handshake unless the callback returns
    // 1, which for a failure happens only through the pin.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, VerifyCallback);
    // Partial writes let SSL_write report success after writing part of the buffer; a moving write
    // buffer lets a retried write pass a different pointer holding the same data.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

TSslPtr MakeClientTlsSession(SSL_CTX* ctx, int fd, const std::string& host,
                             TTlsVerifyState& state) {
    TSslPtr ssl(SSL_new(ctx));
    if (!ssl) return nullptr;
    // Only the state's address is stored, so the state must live until the handshake ends.
    SSL_set_app_data(ssl.get(), &state);
    // On any failure the unique_ptr frees the session when it goes out of scope.
    if (SSL_set_fd(ssl.get(), fd) != 1) return nullptr;
    SSL_set_connect_state(ssl.get());
    if (IsIpLiteral(host)) {
        // RFC 6066 section 3: no server name indication for an address.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
            return nullptr;
    } else {
        // Server name indication tells the server which name is wanted; SSL_set1_host makes
        // verification check that name, failing with X509_V_ERR_HOSTNAME_MISMATCH.
        if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) return nullptr;
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return nullptr;
    }
    return ssl;
}

bool InstallPinnedVerification(SSL_CTX* ctx, TTlsVerifyState& state, const std::string& host) {
    if (!ctx || ContextStateIndex() < 0) return false;
    // The context keeps only a pointer to state, so state must outlive every handshake made on it.
    if (SSL_CTX_set_ex_data(ctx, ContextStateIndex(), &state) != 1) return false;
    // Without a pin no host is set on the context, so checking the name rests with the sessions'
    // own settings.
    if (!state.PinHex.empty()) {
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
        const int set = IsIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                          : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        if (set != 1) return false;
    }
    // This replaces any earlier verify callback on ctx, such as the one MakeClientTlsContext sets,
    // and keeps peer verification required.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, ContextVerifyCallback);
    return true;
}

TTlsPeerInfo TlsSessionInfo(const SSL* ssl) {
    TTlsPeerInfo info;
    if (!ssl) return info;
    // Cipher and certificate fields stay empty when the session has no cipher or no peer
    // certificate.
    info.Version = SSL_get_version(ssl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl))
        info.Cipher = SSL_CIPHER_get_name(cipher);
    if (X509* certificate = SSL_get0_peer_certificate(ssl)) {
        info.Subject = NameLine(X509_get_subject_name(certificate));
        info.Issuer = NameLine(X509_get_issuer_name(certificate));
        info.NotBefore = TimeText(X509_get0_notBefore(certificate));
        info.NotAfter = TimeText(X509_get0_notAfter(certificate));
    }
    return info;
}

std::string CertificateFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result never equals a non-empty pin, so a failed digest cannot be accepted by the
    // pin.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Each digest byte gives two digits, high nibble first; SHA-256's 32 bytes give the 64
        // digits that NormalizeCertPin requires.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string GroupedFingerprint(const std::string& hex) {
    std::string text;
    // Pairs of digits are upper-cased and joined by colons: "0a1b" becomes "0A:1B". An odd last
    // digit stands alone.
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) text += ':';
        for (char c : hex.substr(i, 2))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string NormalizeCertPin(std::string_view pin) {
    std::string hex;
    for (char c : pin) {
        // Separators are skipped wherever they appear, so "0a:1 b" reads the same as "0a1b".
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Any other length, including an empty pin, gives an empty result.
    return hex.size() == 64 ? hex : std::string();
}

std::string TlsVerifyFailureText(const std::string& host, int verifyError) {
    // Name and address mismatches share one message; every other code uses OpenSSL's own
    // description.
    if (verifyError == X509_V_ERR_HOSTNAME_MISMATCH ||
        verifyError == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return "certificate does not match host " + host;
    return "certificate for " + host +
           " is not trusted: " + X509_verify_cert_error_string(verifyError);
}

std::string TakeSslErrorText() {
    // The whole queue is drained so that its entries cannot show up in a later call; only the
    // earliest one is reported.
    unsigned long first = ERR_get_error();
    while (ERR_get_error() != 0) {
    }
    if (first == 0) return "unknown error";
    char text[256];
    // ERR_error_string_n writes at most the buffer's size, terminating null included.
    ERR_error_string_n(first, text, sizeof text);
    return text;
}

} // namespace qm
