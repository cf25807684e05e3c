// The junk store: messages taken off the server for a sender that has not answered the
// challenge, kept as text files in the "Junk" folder with one entry each in the account's list.
#pragma once

#include "core/uObjects.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TFileBatch;

class TFilterData;

// Makes a junk entry for the account and puts it at the head of the account's JunkList. Its
// file name is preferredName when that is a usable name no other entry uses (the file of an
// earlier copy, which the new copy replaces); else "subject - sender (date).txt", or with
// " 0", " 1", ... before ".txt", the first that neither a file of the junk folder nor another
// entry uses; it holds none of
// \ / ? * : " < > | and no control character, and fits in 255 bytes. Text fields are cut to
// 255 bytes, never inside a UTF-8 sequence; the size is capped at 65535.
TJunkEntry& AddJunkEntry(TFilterData& engine, TAccountItem& account, const std::string& sender,
                         const std::string& to, const std::string& subject, double date,
                         int32_t sizeKB, const std::string& preferredName = {});

// Writes the raw message text under the entry's file name with CR LF line ends (the message
// alone: no end-of-answer "." line of POP3), owner-only, and flushes it to disk before returning,
// so the message can then be deleted from the server. Creates the junk folder (mode 0700) when
// missing. Throws std::runtime_error naming the file and the reason when it cannot.
void SaveJunkFile(TFilterData& engine, const TJunkEntry& entry, std::string_view rawText);
// The same, but the file is added to batch: it is in place and on disk once the batch is
// synced.
void SaveJunkFile(TFilterData& engine, const TJunkEntry& entry, std::string_view rawText,
                  TFileBatch& batch);

// Removes the account's entry whose file name equals fileName in any letter case (a file
// name names one entry), and deletes its file (a missing file is no error). Returns whether
// an entry was removed.
bool RemoveJunkEntry(const TFilterData& engine, TAccountItem& account, const std::string& fileName);

// Takes the account's entries whose file names are among fileNames (in any letter case) off
// its JunkList in one pass, and returns the paths of their files (none for a name that could
// point outside the junk folder) for RemoveJunkFiles. Thousands cost one walk of the list.
std::vector<std::string> TakeJunkEntries(const TFilterData& engine, TAccountItem& account,
                                         const std::vector<std::string>& fileNames);

// Deletes the files (a missing file is no error), calling pump between slices of a few
// milliseconds, so that events run while thousands go. Returns how many could not be deleted.
size_t RemoveJunkFiles(const std::vector<std::string>& paths, const std::function<void()>& pump);

// The junk folder joined with the entry's file name; empty when the name (read back from a
// damaged junk index, say) could point outside the junk folder.
std::string JunkFilePath(const TFilterData& engine, const TJunkEntry& entry);
std::string JunkFilePath(const TFilterData& engine, const std::string& fileName);

// The junk folder, ending with '/'.
std::string JunkFolder(const TFilterData& engine);

} // namespace qm
