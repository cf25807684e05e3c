// The challenge: its three settings and their file, filling in the templates, and building
// and sending the automatic reply that asks an unknown sender to answer with the ID.
#pragma once

#include "core/uSmtp.h"

#include <string>
#include <string_view>
#include <vector>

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
// two labels of its Server, or an address literal for a Server that is an IP address
// ("ann@[192.0.2.1]", "ann@[IPv6:2001:db8::1]").
std::string AccountAddress(const TAccountItem& account);
// The account's outgoing server with its security and the login its SMTPAuth chooses.
TSmtpServer AccountSmtpServer(const TAccountItem& account);

// The challenge for the account to recipient as a complete message (CR LF line ends): plain
// text UTF-8, From the account's Name and address, the filled-in subject and message,
// Date, Message-ID, the auto-reply markers and, when message has a Message-ID, In-Reply-To
// and References.
std::string BuildChallenge(const TAutorespond& settings, const TAccountItem& account,
                           const std::string& recipient, const TCurrentMessage& message);

// A challenge ready to go out: its recipient, its text, and the subject of the message it
// answers (for the rules log).
struct TQueuedChallenge {
    std::string Recipient;
    std::string Subject;
    std::string Text;
    std::string JunkFile; // the junk entry it answers: its name in the sending's journal
};

enum class EChallengeStep { Queued, NotNeeded, Failed };

// Builds the challenge for message to recipient and adds it to queue. NotNeeded when
// nothing is to be sent: to the account's own address, or when ChallengeAllowed refuses
// (that is no failure). Failed when it cannot be sent (no outgoing server, an earlier
// time-out of this check): the failure is counted and reported as SendChallenges does.
EChallengeStep QueueChallenge(TCheckRun& run, const std::string& recipient,
                              const TCurrentMessage& message, std::vector<TQueuedChallenge>& queue);

// Sends the queued challenges together through the account's outgoing server, over the
// SMTPConnections parallel connections of the check (opened by the first send, and left
// open for the next one), each at most once. Returns for each whether it was sent. Each
// failure is counted in the check's state, which keeps its reason, and gets a transcript
// and a rules log line. After a time-out no further challenge of the check is tried.
std::vector<bool> SendChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue);

// SendChallenges in parts, so that the check can fetch while the challenges go out:
// BeginChallenges starts the sending with the first of them (false when they cannot go
// out: each failure is counted then), AddChallenges hands over more, FinishChallenges waits
// for the end, pumping events, and answers as SendChallenges does for all of them in the
// order they were handed over. Finish is called once for each Begin that returned true.
bool BeginChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue);
void AddChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue);
// permanent, when given, tells for each whether the server refused it for good (5xx).
std::vector<bool> FinishChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue,
                                   std::vector<bool>* permanent = nullptr);

// Queues and sends one challenge for the message just junked (the check's message, or the
// given one) to recipient. True when it was sent or none was needed.
bool SendChallenge(TCheckRun& run, const std::string& recipient);
bool SendChallenge(TCheckRun& run, const std::string& recipient, const TCurrentMessage& message);

// Closes the connections the challenges of this check used.
void EndChallenges(TCheckRun& run);

} // namespace qm
