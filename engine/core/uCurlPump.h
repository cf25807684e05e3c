// Running one libcurl transfer through a multi handle in short slices, with the host's
// events pumped between them, so that a transfer never blocks the event loop.
#pragma once

#include "core/uTransport.h"

#include <curl/curl.h>

namespace qm {

// Calls curl_global_init once for the whole program.
void EnsureCurlInitialised();

// Adds easy to multi, runs it to its end in slices of at most kPumpIntervalMs, calling pump (when
// set) between slices, and removes it again. Returns the transfer's result; when the
// multi handle itself fails, CURLE_OK unless the transfer had already finished. An
// exception from pump leaves easy removed from multi and goes on to the caller.
CURLcode RunCurlTransfer(CURLM* multi, CURL* easy, const TPumpEvents& pump);

} // namespace qm
