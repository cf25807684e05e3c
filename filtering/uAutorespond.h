// The challenge: its three settings and their file, filling in the templates, and building
// and sending the automatic reply that asks an unknown sender to answer with the ID.
#pragma once

#include "core/uSmtp.h"

#include <string>
#include <string_view>

namespace qm {

class TFilterData;
struct TAccountItem;
struct TAutorespond;
struct TCurrentMessage;
class TCheckRun;

constexpr size_t kAutorespondRecordSize = 4612;
constexpr size_t kAutorespondTextLimit = 255;     // subject and ID, in bytes
constexpr size_t kAutorespondMessageLimit = 4096; // message, in bytes

// The default subject, message and ID; Changed is cleared.
void SetAutorespondDefaults(TAutorespond& settings);

// Reads "Autorespond.dat" from the program folder: the defaults first, then whatever the
// record holds, as far as the file reaches (a short file keeps the defaults of the fields
// it does not reach; a longer one is read up to its record size). Clears Changed. Throws
// std::runtime_error when the file exists but cannot be read.
void LoadAutorespond(TFilterData& engine);
// Writes the record, each text cut to its limit, and clears Changed. Throws
// std::runtime_error when the file cannot be written.
void SaveAutorespond(TFilterData& engine);

// Throws std::invalid_argument, with a message for the user, when id cannot be the challenge
// ID: empty or only white space, which a reply with an empty subject would match. Called
// wherever the user sets the ID; an ID read empty from an older file is kept as it is.
void CheckAutorespondID(const std::string& id);

// The 4612-byte record and back: the subject and the ID as length-prefixed strings in 256
// bytes each, the message length as a little-endian 16-bit number, then the message and a
// zero byte in the remaining 4098 bytes.
std::string FormatAutorespondRecord(const TAutorespond& settings);
void ParseAutorespondRecord(std::string_view bytes, TAutorespond& settings);

// Replaces every "%name" (letters in any case) by the account's Name, then every "%number"
// by the ID; text brought in by a replacement is not searched by the same pass.
std::string ExpandAutorespond(const TAutorespond& settings, const TAccountItem& account,
                              const std::string& templateText);

// Whether a message may be answered automatically (RFC 3834): not when it says it was sent
// automatically, comes from a mailing list or bulk mail, has an empty return path or comes
// from a mailer daemon or postmaster, and not when the sender is not one plain address.
bool ChallengeAllowed(const TCurrentMessage& message, const std::string& sender);

// The account's own address: its Login when that holds "@", else Login, "@" and the last
// two labels of its Server.
std::string AccountAddress(const TAccountItem& account);
// The account's outgoing server with its security and the login its SMTPAuth chooses.
TSmtpServer AccountSmtpServer(const TAccountItem& account);

// The challenge for the account to recipient as a complete message (CR LF line ends): plain
// text UTF-8, From the account's Name and address, the filled-in subject and message,
// Date, Message-ID, the auto-reply markers and, when message has a Message-ID, In-Reply-To
// and References.
std::string BuildChallenge(const TAutorespond& settings, const TAccountItem& account,
                           const std::string& recipient, const TCurrentMessage& message);

// Sends the challenge for the message just junked (the check's message, or the given one)
// to recipient through the account's outgoing server, over the connection the previous
// challenge of this check left open. Nothing is sent to the account's own address or when
// ChallengeAllowed refuses (that is no failure). False when it could not be sent: the
// check's state counts the failure and keeps its reason, and the rules log gets a line.
// After a time-out no further challenge of the check is tried.
bool SendChallenge(TCheckRun& run, const std::string& recipient);
bool SendChallenge(TCheckRun& run, const std::string& recipient, const TCurrentMessage& message);

// Closes the connection the challenges of this check used.
void EndChallenges(TCheckRun& run);

} // namespace qm
