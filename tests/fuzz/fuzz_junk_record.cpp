// Fuzz target: the record of junked messages; what it reads must write and read back as
// the same record.
#include "FuzzSupport.h"

#include "filtering/uJunkRecord.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TJunkRecord record = ParseJunkRecord(fuzz::Input(data, size));
    fuzz::Check(ParseJunkRecord(FormatJunkRecord(record)) == record, "record reads back");
    return 0;
}
