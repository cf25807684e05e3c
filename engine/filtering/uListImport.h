// Importing addresses into the allow or block list from a file: a vCard file (every EMAIL
// property) or a plain list with one address per line.
#pragma once

#include "filtering/uFilterData.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An import file is read only up to this size; a larger file is refused.
constexpr size_t kMaxImportBytes = 16 * 1024 * 1024;

struct TImportedAddresses {
    std::vector<std::string> Addresses; // in file order, as written
    // The first entry that is not an address, as "line N: ..."; empty when every entry was.
    std::string FirstProblem;
};

// The addresses of an import file's text. Text holding a "BEGIN:VCARD" line is read as vCards
// (RFC 6350: folded lines joined, section 3.2; the values of EMAIL properties, with or without
// a group such as "item1." and with any parameters); anything else as one entry per line,
// where blank lines and lines starting with "#" are skipped and "Name <address>" gives the
// address. An entry is taken when it looks like a list entry for an address: local part, "@"
// and domain, wildcards allowed, no blanks or control characters.
TImportedAddresses ParseImportAddresses(std::string_view text);

struct TImportResult {
    size_t Added = 0;
    size_t Duplicates = 0; // already on the list, or twice in the file
};

// Adds the addresses of the file at path to the allow list (block false) or the block list
// and saves the lists. Throws EBusy while a check or a deletion runs, std::runtime_error
// when the file cannot be read and std::invalid_argument, naming the file and its first bad
// line, when it holds no valid address; the lists are unchanged then.
TImportResult ImportListFile(TFilterData& engine, bool block, const std::string& path);

} // namespace qm
