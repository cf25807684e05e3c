// HTTPS through libcurl's multi interface with the slice-and-pump wait.
#include "core/uHttp.h"

#include "core/uCurlPump.h"

#include <cstdlib>
#include <memory>

namespace qm {
namespace {

// The three deleters let unique_ptr release the libcurl handles on every return path of the
// functions below.
struct TCurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct TCurlMimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Where WriteBody appends the response body, and the most bytes it may hold.
struct TSink {
    std::string* Body;
    size_t MaxBytes;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    size_t bytes = size * count;
    // Taking fewer bytes than libcurl passed makes it end the transfer with a write error, so an
    // over-long body fails with libcurl's error text. Checking before appending keeps Body at most
    // MaxBytes.
    if (sink->Body->size() + bytes > sink->MaxBytes) return 0; // makes curl fail the request
    sink->Body->append(data, bytes);
    return bytes;
}

bool IsHttps(const std::string& url) {
    return url.rfind("https://", 0) == 0;
}

// Runs one prepared request to its end, pumping events between slices of at most kPumpIntervalMs.
THttpResult Perform(CURL* easy, const TPumpEvents& pump, int timeOutMs, size_t maxBytes) {
    THttpResult result;
    TSink sink{&result.Body, maxBytes};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Limiting both the first request and every redirect to https means a redirect to http fails
    // the request instead of leaving TLS.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The time-out covers the whole transfer, redirects included.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeOutMs));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);

    // A multi handle exists only for this one request. It is cleaned up when Perform returns,
    // before the caller's easy handle.
    std::unique_ptr<CURLM, TCurlMultiDeleter> multi(curl_multi_init());
    const CURLcode code = RunCurlTransfer(multi.get(), easy, pump);

    // The status is read even after a failure, so a failed result may still carry it; it stays 0
    // when no response came.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.Status);
    // A transport error outranks the status. A 404 that arrived whole gives "HTTP status 404" with
    // its body kept and Ok false.
    if (code != CURLE_OK)
        result.Error = curl_easy_strerror(code);
    else if (result.Status < 200 || result.Status >= 300)
        result.Error = "HTTP status " + std::to_string(result.Status);
    else
        result.Ok = true;
    return result;
}

} // namespace

THttpResult HttpGet(const std::string& url, const TPumpEvents& pump, int timeOutMs,
                    size_t maxBytes) {
    // The refusal comes before libcurl is touched, with Status 0 and an empty body.
    if (!IsHttps(url)) return {false, 0, {}, "only https addresses are fetched: " + url};
    EnsureCurlInitialised();
    std::unique_ptr<CURL, TCurlEasyDeleter> easy(curl_easy_init());
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    return Perform(easy.get(), pump, timeOutMs, maxBytes);
}

THttpResult HttpPostForm(const std::string& url,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const TPumpEvents& pump, int timeOutMs) {
    if (!IsHttps(url)) return {false, 0, {}, "only https addresses are posted to: " + url};
    EnsureCurlInitialised();
    std::unique_ptr<CURL, TCurlEasyDeleter> easy(curl_easy_init());
    // Declared after easy, so the form is freed before the handle; it must outlive Perform because
    // CURLOPT_MIMEPOST only points at it.
    std::unique_ptr<curl_mime, TCurlMimeDeleter> mime(curl_mime_init(easy.get()));
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        // The explicit size keeps a value with NUL bytes whole.
        curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    // A reply to a post is capped at 1 MiB, not at HttpGet's default.
    return Perform(easy.get(), pump, timeOutMs, 1024 * 1024);
}

} // namespace qm
