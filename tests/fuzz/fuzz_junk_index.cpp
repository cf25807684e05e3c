// Fuzz target: an account's junk index file read into junk entries. Once written, entries
// must read back to what was written.
#include "FuzzSupport.h"

#include "config/uAccountStore.h"

#include <string>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::deque<TJunkEntry> entries = ParseJunkRecords(fuzz::Input(data, size));
    fuzz::Check(entries.size() == size / kJunkRecordSize, "every complete record is read");
    const std::string written = FormatJunkRecords(entries);
    fuzz::Check(FormatJunkRecords(ParseJunkRecords(written)) == written, "entries read back");
    return 0;
}
