// Fuzz target: an account's junk index file read into junk entries.
#include "FuzzSupport.h"

#include "config/uAccountStore.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ParseJunkRecords(fuzz::Input(data, size));
    return 0;
}
