// The account store: each account's settings as one section of the options file, its junk
// index file in the program folder, and deleting and reordering accounts with the rules
// that name them. Accounts are named by their number, counted from 1.
#pragma once

#include "core/uObjects.h"

#include <deque>
#include <string>
#include <string_view>

namespace qm {

class TEngine;

constexpr size_t kJunkRecordSize = 1040;

// s without the nine characters that file names may not hold: / \ : * ? " < > |
std::string SafeFileName(const std::string& s);

// Appends an account with the defaults of a new account and returns it.
TAccountItem& AddNewAccount(TEngine& engine);

// Start-up: for n = 1..NumAccounts of the options file, appends an account and reads its
// section and its junk index. Accounts already held are dropped first.
void LoadAccounts(TEngine& engine);
// Reads section "Account<n>" into account n, which must exist; missing keys take their
// defaults. Gives the account a new viewed list and message collection and binds its
// protocol.
void LoadAccount(TEngine& engine, int n);
// Writes account n's section and NumAccounts = the number of accounts held, rewriting the
// options file atomically. Throws std::runtime_error when the options file exists but cannot
// be read (it is then left alone) or cannot be written, and std::invalid_argument when a
// password has 256 bytes or more; nothing is written then.
void SaveAccount(TEngine& engine, int n);

// The junk index file of an account name: Accounts/<SafeFileName(name)>.dat in the program
// folder.
std::string JunkIndexPath(const TEngine& engine, const std::string& name);
// Replaces account n's junk list with the records of its junk index file, last record at the
// head. A missing file gives an empty list; a truncated or unreadable file keeps the
// complete records read before the damage.
void LoadJunkIndex(TEngine& engine, int n);
// Writes account n's junk list, head first, to its junk index file; an empty list removes
// the file. When the Accounts folder cannot be created nothing is written; a file that
// cannot be written throws std::runtime_error.
void SaveJunkIndex(TEngine& engine, int n);
// Renames the junk index file of oldName to that of newName. False, with the file left as
// it was, when it does not exist, the new name's file exists already, or the rename fails.
bool RenameJunkIndex(TEngine& engine, const std::string& oldName, const std::string& newName);

// The junk index file's records: complete records only, in the order of the bytes.
std::deque<TJunkEntry> ParseJunkRecords(std::string_view bytes);
std::string FormatJunkRecords(const std::deque<TJunkEntry>& entries);

// Removes account n, rewrites the sections of the accounts after it one number lower and
// renumbers the rules: rules of account n then name no account (-1), later ones move down.
void DeleteAccount(TEngine& engine, int n);
// Moves account from to position to, renumbers the rules that name accounts and rewrites
// every account section.
void MoveAccount(TEngine& engine, int from, int to);

} // namespace qm
