// Fuzz target: an address-list field value read into mailboxes, each valid UTF-8.
#include "FuzzSupport.h"

#include "checking/uHeaderParser.h"
#include "core/uUtf8.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const TAddress& address : ParseAddressList(fuzz::Input(data, size))) {
        fuzz::Check(IsValidUtf8(address.Name), "address name is UTF-8");
        fuzz::Check(IsValidUtf8(address.Address), "address is UTF-8");
    }
    return 0;
}
