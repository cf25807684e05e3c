// Fuzz target: a Date field value read by the strict mail date reader.
#include "FuzzSupport.h"

#include "core/uDateTime.h"

#include <ctime>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::time_t utc = 0;
    if (ParseMailDate(fuzz::Input(data, size), utc)) {
        // A date that reads must convert to the local day count the message list shows.
        (void)UtcUnixToLocalDays(utc);
    }
    return 0;
}
