// The slice-and-pump loop that SMTP and HTTPS share.
#include "core/uCurlPump.h"

#include <mutex>

namespace qm {

void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLcode RunCurlTransfer(CURLM* multi, CURL* easy, const TPumpEvents& pump) {
    curl_multi_add_handle(multi, easy);
    CURLcode code = CURLE_OK;
    try {
        int running = 1;
        while (running) {
            // A failing multi handle ends the loop; code then keeps CURLE_OK unless a DONE message
            // is already waiting.
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (!running) break;
            // Waits for socket activity for at most kPumpIntervalMs, so pump runs at least that
            // often while the transfer lasts.
            curl_multi_poll(multi, nullptr, 0, kPumpIntervalMs, nullptr);
            if (pump) pump();
        }
        int pending = 0;
        while (CURLMsg* done = curl_multi_info_read(multi, &pending))
            if (done->msg == CURLMSG_DONE) code = done->data.result;
    } catch (...) {
        // The easy handle is removed before the exception leaves, so multi does not keep the
        // caller's handle.
        curl_multi_remove_handle(multi, easy);
        throw;
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

} // namespace qm
