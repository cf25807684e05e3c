// The --debug echo and the advice after a connection that the settings can mend.
#include "uCliDebug.h"

#include "uCliText.h"

#include <cstdio>

namespace qm::cli {
namespace {

// A function-local static shared by SetAdviceProgram, AdviceCommand and the advice texts, so every
// suggested command names the program with the data folder set last.
std::string& AdviceProgram() {
    static std::string program = "quillmarsh-cli";
    return program;
}

// word quoted for a POSIX shell when it holds anything but plain characters.
std::string ShellWord(const std::string& word) {
    // A word counts as plain only when it is nonempty and made of these characters alone; an empty
    // word comes out as ''.
    const bool plain =
        !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789/._-+=:,@") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's turns
    // into 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::function<void(std::string_view line)> DebugEcho() {
    return [](std::string_view line) {
        // The line end is appended before writing, so the line and its end go out in a single
        // fwrite call.
        const std::string shown = VisibleText(line) + "\n";
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    };
}

const std::string& AdviceCommand() {
    return AdviceProgram();
}

void SetAdviceProgram(const std::string& dataFolder) {
    // Resets to the bare name first, so a second call replaces the folder instead of appending
    // another one.
    AdviceProgram() = "quillmarsh-cli";
    if (!dataFolder.empty()) AdviceProgram() += " " + ShellWord(dataFolder);
}

namespace {

std::string IncomingAdvice(int n, const TAccountItem& account) {
    // The indented command line that most advice ends with; each case completes it with the option
    // for the setting of account n that may mend the problem.
    const std::string edit = "    " + AdviceProgram() + " account edit " + std::to_string(n);
    switch (account.ConnectProblem) {
    case TConnectProblem::None:
        return {};
    case TConnectProblem::NoGreeting:
        return "try TLS from the start (--security 3):\n" + edit + " --security 3\n";
    case TConnectProblem::PlainTextAnswer:
        // Not --security 1: without STARTTLS on offer it would send the password in clear.
        return "try STARTTLS (--security 2):\n" + edit + " --security 2\n";
    case TConnectProblem::LoginRefused:
        // The password is set through its own command, which takes only the account number; the
        // login name goes through account edit.
        return "the server refused the login; set the password again with\n    " + AdviceProgram() +
               " account password " + std::to_string(n) + "\nor correct the login name with\n" +
               edit + " --login NAME\n";
    case TConnectProblem::NoStartTls:
        return "the server does not offer STARTTLS, so the password was not sent. To send it "
               "without\nencryption, readable by anyone on the way, allow plain text knowingly "
               "with\n" +
               edit + " --security 1\n";
    case TConnectProblem::CertificateRefused:
        // RefusedCertificate appears twice: once to compare with the fingerprint the provider
        // publishes, once as the value given to --cert-pin.
        return "the server's certificate has the SHA-256 fingerprint\n    " +
               account.RefusedCertificate +
               "\nIf that is the certificate your provider publishes, trust it with\n" + edit +
               " --cert-pin " + account.RefusedCertificate +
               "\nor trust the authority that signed it: SSL_CERT_FILE=CA.pem names a file of "
               "trusted\ncertificates, used in place of the system's.\n";
    }
    // Reached only for a ConnectProblem value outside the enumerators handled above.
    return {};
}

// The same advice for the outgoing server's certificate, refused by the challenges.
std::string SmtpCertificateAdvice(int n, const TAccountItem& account) {
    const std::string edit = "    " + AdviceProgram() + " account edit " + std::to_string(n);
    // A missing STARTTLS on the outgoing server is reported instead of any certificate advice for
    // it.
    if (account.SmtpNoStartTls)
        return "the outgoing server does not offer STARTTLS, so nothing was sent to it. To send "
               "the\nchallenges (and the SMTP password) without encryption, readable by anyone "
               "on the way,\nallow plain text knowingly with\n" +
               edit + " --smtp-security 1\n";
    // STARTTLS was offered and no certificate was refused: nothing to advise for the outgoing
    // server.
    if (account.RefusedSmtpCertificate.empty()) return {};
    return "the outgoing server's certificate has the SHA-256 fingerprint\n    " +
           account.RefusedSmtpCertificate +
           "\nIf that is the certificate your provider publishes, trust it with\n" + edit +
           " --smtp-cert-pin " + account.RefusedSmtpCertificate +
           "\nor trust the authority that signed it: SSL_CERT_FILE=CA.pem names a file of "
           "trusted\ncertificates, used in place of the system's.\n";
}

} // namespace

std::string ConnectAdvice(int n, const TAccountItem& account) {
    // Incoming and outgoing advice are independent, so one account can get both, the incoming
    // server's first.
    return IncomingAdvice(n, account) + SmtpCertificateAdvice(n, account);
}

void PrintConnectAdvice(TConfiguration& config, const std::vector<int>& accounts,
                        std::ostream& out) {
    for (int n : accounts) {
        // n is the account number the user sees and the suggested commands use; IdAt maps it to
        // the account.
        const TAccountItem& account = config.Account(config.IdAt(n));
        const std::string advice = ConnectAdvice(n, account);
        // Accounts without advice print nothing; the advice starts on the line with the number and
        // name and brings its own line ends.
        if (!advice.empty()) out << n << ". " << account.Name << ": " << advice;
    }
}

} // namespace qm::cli
