// The account store: each account's settings as one section of the options file, its junk
// index file in the program folder, and deleting and reordering accounts. Accounts are named
// by their identity; the options file numbers their sections by position, counted from 1.
#pragma once

#include "core/uObjects.h"

#include <deque>
#include <string>
#include <string_view>

namespace qm {

class TConfiguration;

constexpr size_t kJunkRecordSize = 1040;

// s without the nine characters that file names may not hold: / \ : * ? " < > |. Account
// names become the names of their junk index files through it.
std::string SafeFileName(const std::string& s);

// The settings of a new account, wherever one is made: named "NoName", enabled, POP3 (the
// protocol table's first entry) on port 110, SMTP on port 25, STARTTLS required on both,
// checked every 2 minutes, shown in red.
TAccountItem NewAccountDefaults();

// Appends an account with NewAccountDefaults and returns it.
TAccountItem& AddNewAccount(TConfiguration& engine);

// Copies every setting that an account's section stores (all its keys but JunkIndex) from
// one account to another; the run-time state stays.
void CopyAccountSettings(TAccountItem& to, const TAccountItem& from);

// A copy of account's settings (servers, ports, protocol, logins, passwords, security, pin,
// and what decides new and viewed), without its run-time state (held mail, junk list):
// for work that connects with the settings and must leave the account as it is.
TAccountItem AccountSettings(const TAccountItem& account);

// Start-up: for n = 1..NumAccounts of the options file, appends an account and reads its
// section and its junk index. Accounts already held are dropped first. Accounts that share
// a junk index file (the same name in an older options file) are given files of their own:
// the first keeps the file, each later one gets "<name> (2)", "<name> (3)", ...
void LoadAccounts(TConfiguration& engine);
// Reads the section "Account<n>" of the number n the account is shown under into it; missing
// keys take their defaults. Gives the account a new viewed list and message collection and
// binds its protocol. Throws std::out_of_range for an unknown account.
void LoadAccount(TConfiguration& engine, TAccountId id);
// Writes the account's section (under its number) and NumAccounts = the number of accounts held,
// rewriting the options file atomically. Throws std::runtime_error when the options file exists but
// cannot be read (it is then left alone) or cannot be written, and std::invalid_argument when a
// password has 256 bytes or more; nothing is written then. Throws std::out_of_range for an
// unknown account.
void SaveAccount(TConfiguration& engine, TAccountId id);

// The junk index file of an account name: Accounts/<SafeFileName(name)>.dat in the program
// folder.
std::string JunkIndexPath(const TConfiguration& engine, const std::string& name);
// The junk index file of an account: that of its JunkIndexName when set, else of its Name.
std::string JunkIndexPath(const TConfiguration& engine, TAccountId id);
std::string JunkIndexPath(const TConfiguration& engine, const TAccountItem& account);
// Replaces the account's junk list with the records of its junk index file, last record at the
// head. A missing file gives an empty list; a truncated file keeps the complete records. A
// file that cannot be read (an I/O error, a folder, not a regular file, far too large) gives
// an empty list, is reported through the host's error box and is remembered in the
// account's JunkIndexError, so that SaveJunkIndex never replaces it; a later load that
// succeeds clears it.
void LoadJunkIndex(TConfiguration& engine, TAccountId id);
// Writes the account's junk list, head first, to its junk index file; an empty list removes
// the file. A list the file holds already, as last read or written, is not written again. Throws
// std::runtime_error, with nothing written, when the index could not be read at its last load, when
// the Accounts folder cannot be created, and when the file cannot be written or removed.
void SaveJunkIndex(TConfiguration& engine, TAccountId id);
void SaveJunkIndex(const TConfiguration& engine, TAccountItem& account);
// Renames the junk index file of oldName to that of newName. False, with the file left as
// it was, when it does not exist, the new name's file exists already, or the rename fails.
bool RenameJunkIndex(TConfiguration& engine, const std::string& oldName,
                     const std::string& newName);

// Whether an account other than except (kNoAccount: none) has a name that would share a junk
// index file with name on any file system: equal to it, or to its index file's name, after
// SafeFileName and ignoring letter case.
bool AccountNameInUse(const TConfiguration& engine, const std::string& name,
                      TAccountId except = kNoAccount);
// Throws std::invalid_argument, with a message for the user, when name is in use by an
// account other than except (kNoAccount for a new account).
void CheckAccountName(const TConfiguration& engine, const std::string& name,
                      TAccountId except = kNoAccount);

// The longest account name in bytes: the name becomes file names (its junk index, its seen
// cache), which hold at most 255 bytes.
constexpr size_t kMaxAccountNameBytes = 100;

// Why name cannot be an account's name: empty or blank, longer than kMaxAccountNameBytes,
// holding a control character (C0, DEL or C1) or one of the characters that file names may
// not hold (/ \ : * ? " < > |); empty when it can.
std::string AccountNameProblem(const std::string& name);
// Why name cannot be the new name of account except (kNoAccount: a new account):
// AccountNameProblem's reasons, or CheckAccountName's when another account has the name; empty when
// it can. The one rule of account names, for every front end.
std::string AccountNameRefusal(const TConfiguration& engine, const std::string& name,
                               TAccountId except = kNoAccount);
// Gives the account the name newName and moves its junk index file to the new name's. Throws
// std::invalid_argument when the name is in use by another account and std::runtime_error
// when the index file cannot be moved; the account is then left as it was. The options file
// is not written: the caller saves the account.
void RenameAccount(TConfiguration& engine, TAccountId id, const std::string& newName);

// The junk index file's records: complete records only, in the order of the bytes.
std::deque<TJunkEntry> ParseJunkRecords(std::string_view bytes);
std::string FormatJunkRecords(const std::deque<TJunkEntry>& entries);

// Removes the account and rewrites the sections of the accounts after it one number lower. The
// rules are left alone: DeleteAccountAndRenumberRules (filtering) renumbers them as well.
// Throws std::out_of_range for an unknown account.
void DeleteAccount(TConfiguration& engine, TAccountId id);
// Moves the account to number to (1 <= to <= the number of accounts, else std::out_of_range)
// and rewrites every account section. The rules are left alone: MoveAccountAndRenumberRules
// (filtering) renumbers them as well.
void MoveAccount(TConfiguration& engine, TAccountId id, int to);

} // namespace qm
