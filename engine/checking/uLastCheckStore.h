// The last-check list kept between runs: per mailbox, the messages its last check held (their
// identifiers and the header fields shown and filtered), so that a new process quick-checks.
#pragma once

#include "core/uObjects.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qm {

class TConfiguration;

// Bounds of a list read back: beyond them the file is not one this program wrote.
constexpr size_t kMaxLastCheckBytes = 256 * 1024 * 1024;
constexpr size_t kMaxLastCheckItems = 2'000'000;

// Which mailbox a list belongs to: the server (letters in either case), the port and the
// login. An account edited to another mailbox has another identity and so another list.
struct TMailboxIdentity {
    std::string Server;
    int32_t Port = 0;
    std::string Login;
    bool operator==(const TMailboxIdentity&) const = default;
};
TMailboxIdentity IdentityOf(const TAccountItem& account);

// The list's file in the data folder, named after the identity.
std::string LastCheckPath(const TConfiguration& config, const TMailboxIdentity& identity);

// The file's content. Each item keeps its identifiers, header fields and flags; its message
// number and New flag belong to one check and are not kept.
std::string FormatLastCheck(const TMailboxIdentity& identity, const TMailItems& mail,
                            const std::unordered_set<std::string>& leaveOut = {});
// Names one held message among those FormatLastCheck leaves out: its identifiers.
std::string LastCheckKey(const TMailItem& item);
// The items of a file written for identity; throws std::runtime_error saying what is wrong
// when the content is damaged, over the bounds or written for another mailbox.
TMailItems ParseLastCheck(std::string_view bytes, const TMailboxIdentity& identity);

// Once per account and process, before its first check: with nothing held yet, the account's
// list of its last check (in any process) becomes its held mail and its last identifiers, so
// the check is a quick one and only what arrived since is new. A damaged or foreign file is
// ignored with a notice (the check is a full one). Returns whether a list was loaded.
bool LoadLastCheck(TConfiguration& config, TAccountItem& account);

// After a check that completed: writes the account's held mail but the messages named in
// leaveOut, atomically and owner-only, unless it is what the file already holds. A failed
// write is reported and changes nothing else: the next process checks fully.
void SaveLastCheck(TConfiguration& config, TAccountItem& account,
                   const std::unordered_set<std::string>& leaveOut = {});

} // namespace qm
