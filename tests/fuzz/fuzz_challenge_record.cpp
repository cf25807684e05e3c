// Fuzz target: the record of challenged addresses; what it reads must write and read back
// as the same record.
#include "FuzzSupport.h"

#include "filtering/uChallengeRecord.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TChallengeRecord record = ParseChallengeRecord(fuzz::Input(data, size));
    fuzz::Check(ParseChallengeRecord(FormatChallengeRecord(record)) == record, "record reads back");
    return 0;
}
