// Throwaway certificates for TLS tests: a test CA, a leaf for localhost and 127.0.0.1
// signed by it, a leaf for another host signed by it, and a self-signed leaf for localhost.
#pragma once

#include "TScriptedServer.h"
#include "TTempFolder.h"

#include <string>

namespace qm::test {

struct TTestCertificates {
    TTestCertificates(); // generates the keys and certificates and writes their PEM files
    TTempFolder Folder;
    std::string CaFile;            // the test CA's certificate, to be trusted
    TServerCertificate Localhost;  // localhost and 127.0.0.1, signed by the CA
    TServerCertificate WrongHost;  // wrong.example only, signed by the CA
    TServerCertificate SelfSigned; // localhost and 127.0.0.1, signed by itself
    // SHA-256 fingerprints as "AB:CD:..." (upper case, colons).
    std::string LocalhostFingerprint;
    std::string SelfSignedFingerprint;
};

// One set per test program, made on first use.
const TTestCertificates& TestCertificates();

// Makes OpenSSL's default trust store the test CA alone for the rest of the program.
void TrustTestCertificates();

} // namespace qm::test
