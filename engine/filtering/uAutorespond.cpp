// The challenge settings and their record, template filling, the loop-safety test and the
// challenge itself, built with GMime and sent with the SMTP session.
#include "filtering/uAutorespond.h"

#include "core/uFiles.h"
#include "core/uGMime.h"
#include "core/uText.h"
#include "core/uTranscript.h"
#include "core/uUtf8.h"
#include "filtering/uChallengeRecord.h"
#include "filtering/uCheckRun.h"
#include "filtering/uRulesLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <stdexcept>

namespace qm {
namespace {

// Record layout: a length-prefixed subject at 0, a length-prefixed ID at 256, the message length
// at 512 (low byte first), and the message from 514 on.
constexpr size_t kShortField = 256;       // length byte and up to 255 bytes
constexpr size_t kIdOffset = kShortField; // the ID field follows the subject field
constexpr size_t kLengthOffset = 512;     // 16-bit message length
constexpr size_t kMessageOffset = 514;

const char* const kDefaultSubject =
    "You have been processed by %name's Filter Email, please reply.";
const char* const kDefaultId = "4826150397";
// SetAutorespondDefaults joins these entries with CRLF; the final empty entry leaves the message
// ending in a line break.
const std::array<const char*, 11> kDefaultMessage = {
    "You have been processed by %name's Filter Email. In order to avoid this ",
    "message and be able to always send messages to %name, you must reply to ",
    "this message with only the number below as its subject (no \"Re:\").",
    " ",
    "Subject of your reply, exactly: %number",
    " ",
    "Thank you and I apologize for the inconvenience.",
    " ",
    "If you would like to order Quillmarsh see more details here: ",
    "https://www.quillmarsh.org/",
    "",
};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Text from the record, zero bytes dropped. When a limit or the end of the file cut the
// field, a UTF-8 sequence left incomplete at its end is dropped as well, so that the rest
// is not mistaken for Windows-1252.
std::string RecordText(std::string_view bytes, bool cut) {
    // Zero bytes are dropped, so zero padding after a shorter field never reaches the text.
    std::string text;
    for (char c : bytes)
        if (c != '\0') text += c;
    // Only a field that was cut short and is not valid UTF-8 is trimmed; an intact field goes
    // straight to EnsureUtf8.
    if (cut && !IsValidUtf8(text)) {
        size_t lead = text.size();
        // Walks back at most four bytes to the last byte that is not a continuation byte, which is
        // the start of the final sequence.
        while (lead > 0 && text.size() - lead < 4)
            if (!IsContinuation(static_cast<unsigned char>(text[--lead]))) break;
        const auto first = lead < text.size() ? static_cast<unsigned char>(text[lead]) : 0;
        // The number of continuation bytes the lead byte needs: 1 for C0-DF, 2 for E0-EF, 3 from
        // F0 up, and none for ASCII.
        const size_t needed = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
        // Drops the final sequence only when it is short and everything before it is valid. "caf"
        // followed by a lone C3 becomes "caf", while text with invalid bytes earlier is left for
        // EnsureUtf8 to read as Windows-1252.
        if (text.size() - lead - 1 < needed && IsValidUtf8(std::string_view(text).substr(0, lead)))
            text.resize(lead);
    }
    return EnsureUtf8(text);
}

void PutShortString(std::string& record, size_t offset, const std::string& text) {
    // The cut never splits a character, and the length byte then holds the number of bytes
    // actually stored.
    const std::string cut = CutUtf8Bytes(text, kAutorespondTextLimit);
    record[offset] = static_cast<char>(cut.size());
    std::copy(cut.begin(), cut.end(), record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

// A length-prefixed field, as much of it as the bytes reach.
std::string GetShortString(std::string_view bytes, size_t offset) {
    // The length byte says how much was written. A record shorter than offset plus that length
    // yields fewer bytes, which RecordText treats as cut.
    const size_t length = static_cast<unsigned char>(bytes[offset]);
    const std::string_view field = bytes.substr(offset + 1, length);
    return RecordText(field, field.size() < length);
}

// Every occurrence of pattern (letters A-Z in any case) replaced by value, in one pass.
std::string ReplaceAllNoCase(const std::string& text, std::string_view pattern,
                             const std::string& value) {
    // ASCII upper-casing keeps every byte in its place, so positions found in upperText are valid
    // in text.
    const std::string upperText = ToUpperAscii(text);
    const std::string upperPattern = ToUpperAscii(pattern);
    std::string result;
    size_t start = 0;
    // The search resumes after each match, so a value that contains the pattern is not replaced
    // again. "%Name and %NAME" with "Ann" gives "Ann and Ann".
    for (size_t found; (found = upperText.find(upperPattern, start)) != std::string::npos;
         start = found + pattern.size())
        result.append(text, start, found - start).append(value);
    return result.append(text, start);
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Control characters (line ends included) become blanks: header text stays on its line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return text;
}

// The headers as name and value, continuation lines joined to their header.
std::vector<std::pair<std::string, std::string>> HeaderFields(const TCurrentMessage& message) {
    std::vector<std::pair<std::string, std::string>> fields;
    // A line starting with a blank or tab continues the previous header and is appended to it
    // after one blank. Such a line before any header is ignored, as is any line without a colon.
    for (const std::string& line : message.Headers) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!fields.empty()) fields.back().second += " " + TrimBlanks(line);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Names are lower-cased and both sides trimmed, so "List-Id :" and "list-id:" compare
        // equal.
        fields.emplace_back(ToLowerAscii(TrimBlanks(line.substr(0, colon))),
                            TrimBlanks(line.substr(colon + 1)));
    }
    return fields;
}

// The first word of a header value, in lower case: "auto-replied; x=1" gives "auto-replied".
std::string Keyword(const std::string& value) {
    const std::string text = TrimBlanks(value);
    return ToLowerAscii(text.substr(0, text.find_first_of(";( \t")));
}

// One address "local@domain" with nothing that could be read as a second address, a
// parameter or a command.
bool PlainAddress(const std::string& address) {
    // 254 bytes bounds the whole address. Controls and invalid UTF-8 are refused before the
    // character checks.
    if (address.empty() || address.size() > 254 || HasControl(address) || !IsValidUtf8(address))
        return false;
    // Blanks, angle brackets, parentheses, quotes, commas, semicolons and backslashes could each
    // split or extend the address in a header or an SMTP command.
    if (address.find_first_of(" <>()\",;\\") != std::string::npos) return false;
    const size_t at = address.find('@');
    // Exactly one "@", with at least one character on either side.
    return at != std::string::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string::npos;
}

// A Message-ID fit to be repeated in In-Reply-To: one "<...>" without blanks or controls.
std::string UsableMessageId(const std::string& raw) {
    const std::string id = TrimBlanks(raw);
    // Accepts 3 to 500 bytes of the form "<...>" after trimming. Anything else gives an empty
    // string, which BuildChallenge takes as no usable ID.
    if (id.size() < 3 || id.size() > 500 || id.front() != '<' || id.back() != '>') return {};
    const std::string_view inner = std::string_view(id).substr(1, id.size() - 2);
    if (HasControl(inner) || inner.find_first_of(" <>") != std::string_view::npos) return {};
    return id;
}

} // namespace

void SetAutorespondDefaults(TAutorespond& settings) {
    // Changed is cleared afterwards, because defaults alone count as unchanged settings.
    settings.AutorespondSubject = kDefaultSubject;
    settings.AutorespondID = kDefaultId;
    std::string message;
    for (size_t i = 0; i < kDefaultMessage.size(); ++i) {
        if (i > 0) message += "\r\n";
        message += kDefaultMessage[i];
    }
    settings.AutorespondMessage = message;
    settings.Changed = false;
}

// The record has a fixed size; fields shorter than their space leave zeros after them.
std::string FormatAutorespondRecord(const TAutorespond& settings) {
    std::string record(kAutorespondRecordSize, '\0');
    PutShortString(record, 0, settings.AutorespondSubject);
    PutShortString(record, kIdOffset, settings.AutorespondID);
    // The message is cut at a character boundary before its length is stored, so the stored length
    // and bytes agree.
    const std::string message = CutUtf8Bytes(settings.AutorespondMessage, kAutorespondMessageLimit);
    // The 16-bit length is stored low byte first: a 300-byte message gives 0x2C, then 0x01.
    record[kLengthOffset] = static_cast<char>(message.size() & 0xFF);
    record[kLengthOffset + 1] = static_cast<char>(message.size() >> 8);
    std::copy(message.begin(), message.end(),
              record.begin() + static_cast<std::ptrdiff_t>(kMessageOffset));
    return record; // the zero byte after the message and the reserved rest are zeros
}

void ParseAutorespondRecord(std::string_view bytes, TAutorespond& settings) {
    // Bytes past the record size are ignored. Each field is read only when the input reaches its
    // offset, so a short input replaces only the fields it contains, and the others keep the
    // values they had before.
    bytes = bytes.substr(0, std::min(bytes.size(), kAutorespondRecordSize));
    if (bytes.size() > 0) settings.AutorespondSubject = GetShortString(bytes, 0);
    if (bytes.size() > kIdOffset) settings.AutorespondID = GetShortString(bytes, kIdOffset);
    if (bytes.size() >= kMessageOffset) {
        // Reads the length low byte first, as FormatAutorespondRecord wrote it.
        size_t length = static_cast<unsigned char>(bytes[kLengthOffset]) |
                        static_cast<size_t>(static_cast<unsigned char>(bytes[kLengthOffset + 1]))
                            << 8;
        const std::string_view field =
            bytes.substr(kMessageOffset, std::min(length, kAutorespondMessageLimit));
        settings.AutorespondMessage = RecordText(field, field.size() < length);
    }
}

void CheckAutorespondID(const std::string& id) {
    // Only an ID that is empty or made solely of blanks and line-end characters is refused; any
    // other character makes it acceptable.
    if (id.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        throw std::invalid_argument("The challenge ID may not be empty or blank: every reply "
                                    "with an empty subject would count as a correct answer.");
}

void LoadAutorespond(TFilterData& engine) {
    TAutorespond& settings = engine.Autorespond;
    // Defaults are set first, so a missing or unreadable file leaves them in place, and a short
    // one overrides only the fields it reaches.
    SetAutorespondDefaults(settings);
    std::string bytes;
    // The record is 4612 bytes; a file of a megabyte is not a record the program wrote.
    constexpr size_t kMaxAutorespondFileBytes = 1024 * 1024;
    if (ReadFile(engine.Env.Folders.AutorespondFile(), bytes, kMaxAutorespondFileBytes))
        ParseAutorespondRecord(bytes, settings);
    // Freshly loaded settings match the file, so nothing is pending to save.
    settings.Changed = false;
}

void SaveAutorespond(TFilterData& engine) {
    // The program folder is prepared only when one is set.
    if (!engine.Env.Folders.ProgramFolder.empty())
        EnsurePrivateFolder(engine.Env.Folders.ProgramFolder);
    WriteFileAtomic(engine.Env.Folders.AutorespondFile(),
                    FormatAutorespondRecord(engine.Autorespond), true);
    // Cleared only after the write returns, so a write that throws leaves Changed as it was.
    engine.Autorespond.Changed = false;
}

std::string ExpandAutorespond(const TAutorespond& settings, const TAccountItem& account,
                              const std::string& templateText) {
    // %name is replaced before %number, each without regard to case, so "%NAME" and "%Number" are
    // filled as well.
    const std::string named = ReplaceAllNoCase(templateText, "%name", account.Name);
    return ReplaceAllNoCase(named, "%number", settings.AutorespondID);
}

bool ChallengeAllowed(const TCurrentMessage& message, const std::string& sender) {
    // An address that fails PlainAddress is never challenged, whatever the headers say.
    if (!PlainAddress(sender)) return false;
    // The local part is everything before the last "@". mailer-daemon and postmaster are refused
    // by that name in any case.
    const std::string local = ToLowerAscii(sender.substr(0, sender.rfind('@')));
    if (local == "mailer-daemon" || local == "postmaster") return false;
    for (const auto& [name, value] : HeaderFields(message)) {
        // Any Auto-Submitted value other than "no", such as "auto-replied", blocks the challenge.
        if (name == "auto-submitted" && Keyword(value) != "no") return false;
        if (name == "list-id" || name == "list-post" || name == "list-unsubscribe") return false;
        if (name == "precedence") {
            const std::string kind = Keyword(value);
            if (kind == "bulk" || kind == "list" || kind == "junk") return false;
        }
        // Blanks are removed first, so "< >" counts the same as "<>".
        if (name == "return-path") {
            std::string path;
            for (char c : value)
                if (c != ' ' && c != '\t') path += c;
            if (path.empty() || path == "<>") return false;
        }
    }
    return true;
}

std::string AccountAddress(const TAccountItem& account) {
    // A login that already contains "@" is used as it is.
    if (account.Login.find('@') != std::string::npos) return account.Login;
    // A server named by its IP address: an address literal (RFC 5321 section 4.1.3), as an
    // address has no labels to take.
    std::string host = account.Server;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The buffer is sized for an IPv6 address, the larger of the two results inet_pton may write.
    unsigned char binary[sizeof(in6_addr)];
    if (inet_pton(AF_INET, host.c_str(), binary) == 1) return account.Login + "@[" + host + "]";
    if (inet_pton(AF_INET6, host.c_str(), binary) == 1)
        return account.Login + "@[IPv6:" + host + "]";
    std::string domain = account.Server;
    // Strips leading labels until one dot remains: "pop.mail.example.org" gives "example.org". A
    // name with at most one dot is kept whole.
    while (std::count(domain.begin(), domain.end(), '.') > 1)
        domain.erase(0, domain.find('.') + 1);
    return account.Login + "@" + domain;
}

TSmtpServer AccountSmtpServer(const TAccountItem& account) {
    TSmtpServer server;
    server.Host = account.SMTPServer;
    server.Port = account.SMTPPort;
    server.Security = account.SMTPSecurity;
    server.CertPin = account.SMTPCertPin;
    // SMTPAuth 1 reuses the account's Login and Password, 2 takes the SMTP ones, and any other
    // value leaves the credentials empty.
    if (account.SMTPAuth == 1) {
        server.Login = account.Login;
        server.Password = account.Password;
    } else if (account.SMTPAuth == 2) {
        server.Login = account.SMTPLogin;
        server.Password = account.SMTPPassword;
    }
    return server;
}

std::string BuildChallenge(const TAutorespond& settings, const TAccountItem& account,
                           const std::string& recipient, const TCurrentMessage& message) {
    // GMime must be set up before any of the calls below.
    EnsureGMime();
    const std::string from = AccountAddress(account);
    // The subject is expanded, read as UTF-8 (falling back to Windows-1252) and flattened to one
    // line, so a name with a line end cannot add header lines.
    const std::string subject =
        OneLine(EnsureUtf8(ExpandAutorespond(settings, account, settings.AutorespondSubject)));
    // GMime writes the line ends; it is given LF alone.
    std::string body;
    // Lines are split and rejoined with LF; the DOS newline format set below writes them out with
    // CRLF.
    for (const std::string& line :
         SplitLines(EnsureUtf8(ExpandAutorespond(settings, account, settings.AutorespondMessage))))
        body += line + "\n";

    TGPtr<GMimeMessage> mail(g_mime_message_new(TRUE));
    GMimeObject* object = GMIME_OBJECT(mail.get());
    const std::string name = OneLine(EnsureUtf8(account.Name));
    // An empty display name is passed as null, so From carries the bare address.
    g_mime_message_add_mailbox(mail.get(), GMIME_ADDRESS_TYPE_FROM,
                               name.empty() ? nullptr : name.c_str(), from.c_str());
    g_mime_message_add_mailbox(mail.get(), GMIME_ADDRESS_TYPE_TO, nullptr, recipient.c_str());
    g_mime_message_set_subject(mail.get(), subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mail.get(), now);
    g_date_time_unref(now);
    // The Message-ID uses the From domain. A From ending in "@" gives an empty domain and falls
    // back to "localhost".
    const std::string domain = from.substr(from.rfind('@') + 1);
    const TGChars id(
        g_mime_utils_generate_message_id(domain.empty() ? "localhost" : domain.c_str()));
    g_mime_message_set_message_id(mail.get(), id.get());
    // RFC 3834 section 5: an automatic reply says so, so that other responders stay quiet.
    g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);
    // ChallengeAllowed refuses both Auto-Submitted: auto-replied and Precedence: bulk, so a
    // challenge that reaches this same code is not answered with another.
    g_mime_object_set_header(object, "Precedence", "bulk", nullptr);
    // In-Reply-To and References are set only from an ID that UsableMessageId accepts.
    if (const std::string original = UsableMessageId(message.MsgId); !original.empty()) {
        g_mime_object_set_header(object, "In-Reply-To", original.c_str(), nullptr);
        g_mime_object_set_header(object, "References", original.c_str(), nullptr);
    }

    TGPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(body.data(), body.size()));
    TGPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part.get()), content.get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    // GMime picks, from the body's bytes, an encoding that keeps the part within the 7-bit
    // constraint.
    g_mime_part_set_content_encoding(GMIME_PART(part.get()),
                                     g_mime_part_get_best_content_encoding(
                                         GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(mail.get(), GMIME_OBJECT(part.get()));

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    const TGChars text(g_mime_object_to_string(object, options));
    g_mime_format_options_free(options);
    // A null result from GMime yields an empty string rather than a null pointer.
    return text ? text.get() : "";
}

namespace {

// Counts and reports a challenge that was not sent; permanent when the server refused it
// for good.
void ChallengeFailed(TCheckRun& run, const std::string& recipient, const std::string& subject,
                     const std::string& reason, bool permanent = false) {
    // Each failure is counted once, replaces the last error, joins the summary with its
    // permanence, and is written to the transcript when one is on, and to the rules log.
    TFilterData& engine = run.Engine;
    ++run.State.ChallengesFailed;
    run.State.ChallengeError = reason;
    run.State.Summary.AddFailedChallenge({recipient, reason, permanent});
    if (auto transcript = engine.Config.Transcript())
        transcript->Write("SMTP", "!", "challenge to " + recipient + " not sent: " + reason);
    LogRule(RulesLogOf(engine.Config), "CHALLENGE NOT SENT", reason, recipient, subject,
            run.Account.Name);
}

} // namespace

EChallengeStep QueueChallenge(TCheckRun& run, const std::string& recipient,
                              const TCurrentMessage& message,
                              std::vector<TQueuedChallenge>& queue) {
    TCheckState& state = run.State;
    const TAccountItem& account = run.Account;
    try {
        const std::string from = AccountAddress(account);
        // The account's own address is never challenged; the comparison ignores ASCII case.
        if (ToUpperAscii(recipient) == ToUpperAscii(from)) return EChallengeStep::NotNeeded;
        if (!ChallengeAllowed(message, recipient)) return EChallengeStep::NotNeeded;
        // Errors thrown here land in the catch below, so each of these reasons is counted and
        // logged as a failed challenge.
        if (account.SMTPServer.empty()) throw std::runtime_error("no outgoing mail server is set");
        // One server that does not answer would cost a whole time-out per challenge.
        if (!state.SmtpGaveUp.empty()) throw std::runtime_error(state.SmtpGaveUp);
        // The challenge text is built now, while message is at hand; the JunkFile field stays
        // empty.
        queue.push_back({recipient,
                         message.Subject,
                         BuildChallenge(run.Engine.Autorespond, account, recipient, message),
                         {}});
        return EChallengeStep::Queued;
    } catch (const std::exception& error) {
        ChallengeFailed(run, recipient, message.Subject, error.what());
        return EChallengeStep::Failed;
    }
}

bool BeginChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue) {
    TFilterData& engine = run.Engine;
    TCheckState& state = run.State;
    const TAccountItem& account = run.Account;
    auto failAll = [&](const std::string& reason) {
        for (const TQueuedChallenge& challenge : queue)
            ChallengeFailed(run, challenge.Recipient, challenge.Subject, reason);
        return false;
    };
    // An empty queue starts nothing and reports no failures; false tells the caller there is
    // nothing to finish.
    if (queue.empty()) return false;
    // After a time-out earlier in this check, every queued challenge fails at once with the same
    // reason.
    if (!state.SmtpGaveUp.empty()) return failAll(state.SmtpGaveUp);
    std::vector<TSmtpMail> mails;
    mails.reserve(queue.size());
    for (const TQueuedChallenge& challenge : queue)
        mails.push_back({challenge.Recipient, challenge.Text, challenge.JunkFile});
    try {
        // The session is made once per run and kept for later batches; EndChallenges closes it and
        // drops it.
        if (!run.ChallengeSession) {
            // A time-out option of zero or less means 120 seconds. The connection count is kept
            // between 1 and kMaxSmtpConnections.
            const int seconds =
                engine.Config.Options.TimeOut > 0 ? engine.Config.Options.TimeOut : 120;
            THost& host = engine.Env.Host;
            run.ChallengeSession = std::make_unique<TSmtpSession>(
                [&host] { host.ProcessEvents(); }, seconds * 1000,
                std::clamp(engine.Config.Options.SMTPConnections, 1, kMaxSmtpConnections));
            run.ChallengeSession->SetTranscript(engine.Config.Transcript());
            run.ChallengeSession->SetJournal(ChallengeJournalPath(engine.Config, account));
        }
        run.ChallengeSession->Begin(AccountSmtpServer(account), AccountAddress(account),
                                    std::move(mails));
    } catch (const std::exception& error) {
        // A setting every challenge shares: none of them was tried.
        return failAll(error.what());
    }
    // True means the mails were handed to the session; their outcome comes only from
    // FinishChallenges.
    return true;
}

// Must follow a BeginChallenges that returned true, because the session is used here as it stands.
void AddChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue) {
    std::vector<TSmtpMail> mails;
    mails.reserve(queue.size());
    for (const TQueuedChallenge& challenge : queue)
        mails.push_back({challenge.Recipient, challenge.Text, challenge.JunkFile});
    run.ChallengeSession->Add(std::move(mails));
}

std::vector<bool> FinishChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue,
                                   std::vector<bool>* permanent) {
    TCheckState& state = run.State;
    // Every entry starts as not sent, so a missing session or a shorter result list leaves the
    // remaining entries false.
    std::vector<bool> sent(queue.size(), false);
    if (permanent) permanent->assign(queue.size(), false);
    if (!run.ChallengeSession) return sent;
    // results[i] belongs to queue[i], and a null pointer means that mail was sent.
    const std::vector<std::exception_ptr> results = run.ChallengeSession->Finish();
    // The account flag is only ever set here, never cleared.
    if (run.ChallengeSession->PasswordSentInClear()) run.Account.SmtpPasswordInClear = true;
    for (size_t i = 0; i < queue.size() && i < results.size(); ++i) {
        if (!results[i]) {
            sent[i] = true;
            ++state.Summary.ChallengesSent;
            continue;
        }
        // Catch clauses are tried in order, so the three specific exceptions get their own
        // handling before the general network and std::exception clauses.
        try {
            std::rethrow_exception(results[i]);
        } catch (const ETimeout& error) {
            // Only the first time-out sets the reason. From then on, QueueChallenge and
            // BeginChallenges fail later challenges in this check at once instead of waiting
            // again.
            if (state.SmtpGaveUp.empty())
                state.SmtpGaveUp =
                    std::string(error.what()) + "; no more challenges tried in this check";
            ChallengeFailed(run, queue[i].Recipient, queue[i].Subject, error.what());
        } catch (const ECertificateRefused& error) {
            // The user may trust it by its fingerprint; the front ends say how.
            run.Account.RefusedSmtpCertificate = error.Fingerprint;
            ChallengeFailed(run, queue[i].Recipient, queue[i].Subject, error.what());
        } catch (const ENoStartTls& error) {
            // The user may allow plain text knowingly; the front ends say how.
            run.Account.SmtpNoStartTls = true;
            ChallengeFailed(run, queue[i].Recipient, queue[i].Subject, error.what());
        } catch (const ENetworkError& error) {
            // RFC 5321 section 4.2.1: a 5yz reply is a permanent refusal.
            const bool refused = error.ServerReply.starts_with('5');
            if (permanent) (*permanent)[i] = refused;
            ChallengeFailed(run, queue[i].Recipient, queue[i].Subject, error.what(), refused);
        } catch (const std::exception& error) {
            ChallengeFailed(run, queue[i].Recipient, queue[i].Subject, error.what());
        }
    }
    return sent;
}

std::vector<bool> SendChallenges(TCheckRun& run, const std::vector<TQueuedChallenge>& queue) {
    // When nothing was started, every entry is false; any failures were already counted by
    // BeginChallenges.
    if (!BeginChallenges(run, queue)) return std::vector<bool>(queue.size(), false);
    return FinishChallenges(run, queue);
}

bool SendChallenge(TCheckRun& run, const std::string& recipient) {
    return SendChallenge(run, recipient, run.Message);
}

bool SendChallenge(TCheckRun& run, const std::string& recipient, const TCurrentMessage& message) {
    std::vector<TQueuedChallenge> queue;
    // NotNeeded counts as success because nothing had to be sent; Failed was already counted by
    // QueueChallenge.
    switch (QueueChallenge(run, recipient, message, queue)) {
    case EChallengeStep::NotNeeded:
        return true;
    case EChallengeStep::Failed:
        return false;
    case EChallengeStep::Queued:
        break;
    }
    // The queue holds exactly this one challenge, so front() is its result.
    return SendChallenges(run, queue).front();
}

void EndChallenges(TCheckRun& run) {
    if (!run.ChallengeSession) return;
    try {
        // Errors on closing are dropped, since the results were already collected. The session is
        // reset either way, so the next BeginChallenges makes a new one.
        run.ChallengeSession->Close();
    } catch (...) {
    }
    run.ChallengeSession.reset();
}

} // namespace qm
