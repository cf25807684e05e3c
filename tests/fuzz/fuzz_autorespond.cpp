// Fuzz target: the challenge settings record "Autorespond.dat". Once written, a record must
// read back to what was written.
#include "FuzzSupport.h"

#include "checking/uEngine.h"
#include "filtering/uAutorespond.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TAutorespond first;
    ParseAutorespondRecord(fuzz::Input(data, size), first);
    TAutorespond second;
    ParseAutorespondRecord(FormatAutorespondRecord(first), second);
    TAutorespond third;
    ParseAutorespondRecord(FormatAutorespondRecord(second), third);
    fuzz::Check(third.AutorespondSubject == second.AutorespondSubject &&
                    third.AutorespondID == second.AutorespondID &&
                    third.AutorespondMessage == second.AutorespondMessage,
                "written record reads back");
    return 0;
}
