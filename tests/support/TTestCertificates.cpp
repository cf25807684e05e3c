// Generates the test certificates in memory with OpenSSL and writes them as PEM files.
#include "TTestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qm::test {

namespace {

// Deleters that let unique_ptr free OpenSSL keys and certificates on every path, including when
// Check throws midway.
struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using TKeyPtr = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCertPtr = std::unique_ptr<X509, TCertFree>;

// Every OpenSSL failure here ends in a runtime_error, so the constructor either finishes with all
// files written or throws.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

TKeyPtr MakeKey() {
    // Each certificate gets its own P-256 key.
    TKeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer is set in the context so that the authority key identifier can be read from it; a
    // self-signed certificate passes itself.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    // X509_add_ext keeps its own copy, so the extension made here is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key named commonName; signed by issuerKey as issuer, or by itself.
TCertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, const char* altNames, bool ca,
                         X509* issuer, EVP_PKEY* issuerKey, long serial) {
    TCertPtr cert(X509_new());
    // Version value 2 is X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // The validity starts an hour back and lasts 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate signs itself, so its issuer name is its own subject.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    X509_set_pubkey(cert.get(), key);
    AddExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    // The subject key identifier is added before the authority key identifier, which is copied
    // from the signer's subject key identifier.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (ca) {
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
        // Only a leaf signed by the CA gets an authority key identifier; a self-signed leaf has
        // none.
        if (issuer) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // The issuer's key signs when there is one, else the certificate's own key.
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

void WritePem(const std::string& file, X509* cert, EVP_PKEY* key) {
    FILE* out = std::fopen(file.c_str(), "w");
    Check(out != nullptr, "writing a PEM file");
    // A call writes a certificate when cert is given, else the key, unencrypted.
    bool ok = cert ? PEM_write_X509(out, cert) == 1
                   : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The file is closed before the result is checked so that a failed write does not leave it
    // open.
    std::fclose(out);
    Check(ok, "writing a PEM file");
}

std::string Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 gives 32 bytes, so the text is 32 pairs of hex digits with 31 colons between them,
    // 95 characters in all.
    X509_digest(cert, EVP_sha256(), digest, &length);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i) text += ':';
        // Each byte becomes two upper-case digits: 0xAB gives "AB".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

} // namespace

TTestCertificates::TTestCertificates() {
    const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";
    TKeyPtr caKey = MakeKey();
    TCertPtr ca =
        MakeCertificate(caKey.get(), "Quillmarsh Test CA", nullptr, true, nullptr, nullptr, 1);
    CaFile = Folder.File("ca.pem");
    WritePem(CaFile, ca.get(), nullptr);

    // The lambda writes the leaf's certificate and key under name in Folder, fills files, and
    // returns the fingerprint.
    auto leaf = [&](const char* name, const char* commonName, const char* altNames, bool selfSigned,
                    long serial, TServerCertificate& files) {
        TKeyPtr key = MakeKey();
        TCertPtr cert = selfSigned ? MakeCertificate(key.get(), commonName, altNames, false,
                                                     nullptr, nullptr, serial)
                                   : MakeCertificate(key.get(), commonName, altNames, false,
                                                     ca.get(), caKey.get(), serial);
        files.CertFile = Folder.File(std::string(name) + ".pem");
        files.KeyFile = Folder.File(std::string(name) + ".key");
        WritePem(files.CertFile, cert.get(), nullptr);
        WritePem(files.KeyFile, nullptr, key.get());
        return Fingerprint(cert.get());
    };
    // Serials 1 to 4 are distinct, so the CA and the three leaves never share one.
    LocalhostFingerprint = leaf("localhost", "localhost", kLocalNames, false, 2, Localhost);
    // The fingerprint of the wrong-host leaf is not kept.
    leaf("wrong", "wrong.example", "DNS:wrong.example", false, 3, WrongHost);
    SelfSignedFingerprint = leaf("self", "localhost", kLocalNames, true, 4, SelfSigned);
}

const TTestCertificates& TestCertificates() {
    // A function-local static is built once, on the first call, and its folder lives until the
    // program ends.
    static const TTestCertificates certificates;
    return certificates;
}

void TrustTestCertificates() {
    const TTestCertificates& certificates = TestCertificates();
    // The third argument 1 overwrites any value already set in the environment.
    setenv("SSL_CERT_FILE", certificates.CaFile.c_str(), 1);
    // An empty folder instead of the system's: only the test CA is trusted.
    setenv("SSL_CERT_DIR", certificates.Folder.Path().c_str(), 1);
}

} // namespace qm::test
