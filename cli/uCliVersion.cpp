// The text of --version, with the versions of the libraries the program runs with (not the
// ones it was compiled against), so that a problem report says what was really in use.
#include "uCliVersion.h"

#include <curl/curl.h>
#include <gmime/gmime.h>
#include <openssl/crypto.h>

namespace qm::cli {

std::string VersionText() {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    std::string text = std::string("quillmarsh-cli ") + QM_VERSION + "\n";
    text += std::string("TLS: ") + OpenSSL_version(OPENSSL_VERSION) + "\n";
    text += "MIME: GMime " + std::to_string(gmime_major_version) + "." +
            std::to_string(gmime_minor_version) + "." + std::to_string(gmime_micro_version) + "\n";
    text += std::string("HTTP: libcurl ") + (curl ? curl->version : "?") + "\n";
    text += std::string("desktop program: ") + (QM_DESKTOP_BUILT ? "built" : "not built") + "\n";
    return text;
}

} // namespace qm::cli
