// The hand-over to the user's e-mail program: which command starts it, the mailto: link
// of a new message, and the xdg-email call that composes one with attachments.
#pragma once

#include "checking/uEngine.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TConfiguration;

// The longest mailto: link composed with a body; the body is cut to fit.
constexpr size_t kMaxMailtoLength = 2023;

struct TProgramLaunch {
    std::string Program;
    std::vector<std::string> Arguments;
};

// Percent-encodes text for a mailto: link: space " % & = ? as %20 %22 %25 %26 %3D %3F, and
// every byte that may not stand in a link as it is (# and control characters, which would end
// or break the field, and the bytes of non-ASCII characters, RFC 6068 section 2) the same way.
std::string MailtoEncode(std::string_view text);

// "mailto:" + address, "?subject=" + subject when there is a subject or a body, "&body=" +
// body when there is a body; each part encoded. The body is cut, at a whole character, so that
// the link holds at most kMaxMailtoLength characters.
std::string MailtoLink(const std::string& address, const std::string& subject,
                       const std::string& body);

// A mailto: link out of a message as it may be handed over: its address part and only the
// fields to, cc, subject and body (RFC 6068 section 2, names in any letter case), the rest
// dropped, so that a link cannot make a mail client attach a file ("?attach=...") or send a
// blind copy. Each field's value stays as the link had it; a fragment is dropped. Returns the
// link unchanged when it is not a mailto: link.
std::string SafeMailtoLink(std::string_view link);

// The arguments of xdg-email for a compose window with the fields given (each may be empty).
std::vector<std::string> XdgEmailArguments(const std::string& address, const std::string& subject,
                                           const std::string& body,
                                           const std::vector<std::string>& attachments);

// The command line of the client for the account: its own program when it has one, else (and
// for kNoAccount or an unknown account) the global Program option. Empty: the desktop's
// default client.
std::string ClientCommandLine(const TConfiguration& config, TAccountId id);

// A command line as program and arguments: split at ".EXE" when it holds one (quotation marks
// around the path), else as shell-style words without any shell. Throws std::runtime_error on
// an unclosed quotation mark.
TProgramLaunch SplitClientCommand(const std::string& line);

// The account whose client "Shortcut to E-Mail Client" starts: the account shown under number
// shownAccount when the review page is on screen, else the first account with new mail;
// kNoAccount: none (the global client).
TAccountId ShortcutAccount(const TConfiguration& config, bool reviewPageShown, int shownAccount);

// The subject of a reply: "Re: " and the subject, unless it already begins with "RE:" or
// "RE[" in any letter case.
std::string ReplySubject(const std::string& subject);

} // namespace qm
