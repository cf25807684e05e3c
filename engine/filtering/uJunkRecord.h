// The record of junked messages still on the server: which messages of an account have a
// stored junk copy and whether their senders were challenged. It is written before any of
// them is deleted, so that a deletion cut short (a kill, a lost connection) is finished by
// the next check without a second copy or a second challenge.
#pragma once

#include "core/uObjects.h"

#include <string>
#include <string_view>

namespace qm {

class TConfiguration;

// "Accounts/<index name>.junked": beside the account's junk index, named after it.
std::string JunkRecordPath(const TConfiguration& engine, const TAccountItem& account);

// Reads the account's record. A missing, unreadable or damaged file gives what could be
// read: the worst a lost record costs is a second copy and a second challenge, never mail.
TJunkRecord LoadJunkRecord(const TConfiguration& engine, const TAccountItem& account);
// Replaces the record durably; an empty record removes the file. Throws std::runtime_error
// when it cannot be written.
void SaveJunkRecord(const TConfiguration& engine, const TAccountItem& account,
                    const TJunkRecord& record);

// The small record files beside the junk index, shared with the record of challenges: what
// can be read of one (a missing or unreadable file reads as empty), and a durable write (an
// empty text removes the file; throws std::runtime_error when it cannot).
std::string ReadRecordFile(const std::string& path);
void WriteRecordFile(const TConfiguration& engine, const std::string& path,
                     const std::string& text);

// The file's lines: "S" (stored) or "C" (stored and challenged), a tab, the identifier, a
// tab, the file name.
TJunkRecord ParseJunkRecord(std::string_view text);
std::string FormatJunkRecord(const TJunkRecord& record);

} // namespace qm
