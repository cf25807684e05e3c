// HTTPS requests through libcurl's multi interface, waiting in short slices that let the
// host's pending events run. Certificates and host names are always verified.
#pragma once

#include "core/uTransport.h"

#include <string>
#include <utility>
#include <vector>

namespace qm {

struct THttpResult {
    bool Ok = false;
    long Status = 0;
    std::string Body;
    std::string Error; // why the request failed, for the caller to log or drop
};

// Downloads url (https only). A body larger than maxBytes fails the request.
THttpResult HttpGet(const std::string& url, const TPumpEvents& pump, int timeOutMs,
                    size_t maxBytes = 16 * 1024 * 1024);

// Posts form fields as multipart/form-data (RFC 7578), in order.
THttpResult HttpPostForm(const std::string& url,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const TPumpEvents& pump, int timeOutMs);

} // namespace qm
