// HTTPS through libcurl's multi interface with the slice-and-pump wait.
#include "core/uHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qm {
namespace {

// These deleters let unique_ptr release each curl handle with its matching cleanup call on every
// return and throw.
struct TCurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct TCurlMimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// curl_global_init is not thread-safe; call_once runs it once per process however many threads
// start requests.
void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSink {
    std::string* Body;
    size_t MaxBytes;
};

// Curl may deliver the body in many chunks. Returning fewer bytes than given aborts the transfer
// with a write error, so an oversized body fails the request instead of coming back truncated.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    size_t bytes = size * count;
    if (sink->Body->size() + bytes > sink->MaxBytes) return 0; // makes curl fail the request
    sink->Body->append(data, bytes);
    return bytes;
}

bool IsHttps(const std::string& url) {
    return url.rfind("https://", 0) == 0;
}

// Runs one prepared request to its end, pumping events between slices of at most 50 ms.
THttpResult Perform(CURL* easy, const TPumpEvents& pump, int timeOutMs, size_t maxBytes) {
    THttpResult result;
    TSink sink{&result.Body, maxBytes};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Both the first request and every redirect are limited to https, so a redirect cannot fall
    // back to plain http. Peer and host verification stay on.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeOutMs));
    // Keeps curl from using signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // SSL_CERT_FILE, when set, replaces the default CA bundle.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);

    std::unique_ptr<CURLM, TCurlMultiDeleter> multi(curl_multi_init());
    curl_multi_add_handle(multi.get(), easy);
    int running = 1;
    // curl_multi_perform advances the transfer, and curl_multi_poll waits up to 50 ms for socket
    // activity. The caller's pump then runs between slices. CURLOPT_TIMEOUT_MS still bounds the
    // whole request.
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (!running) break;
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        if (pump) pump();
    }
    CURLcode code = CURLE_OK;
    int pending = 0;
    // The final CURLcode comes from the completion message, not from curl_multi_perform.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    curl_multi_remove_handle(multi.get(), easy);

    // Status stays 0 when no response arrived. A transport error takes precedence over a non-2xx
    // status in Error.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.Status);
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
    // Non-https addresses are refused before curl is touched, with Status 0.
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
    // The mime is declared after easy, so it is destroyed first, after Perform has finished with
    // it.
    std::unique_ptr<curl_mime, TCurlMimeDeleter> mime(curl_mime_init(easy.get()));
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        // Passing the size explicitly lets values contain NUL bytes.
        curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    // Form answers are capped at 1 MiB of body.
    return Perform(easy.get(), pump, timeOutMs, 1024 * 1024);
}

} // namespace qm
