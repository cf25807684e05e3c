// account test N: one login with the account's settings, reported for the terminal.
#include "uCliCommands.h"
#include "uCliDebug.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "checking/uAccountTest.h"
#include "core/uErrors.h"
#include "core/uTls.h"

#include <cctype>
#include <iostream>

namespace qm::cli {
namespace {

// An empty optional means the server gave no answer either way.
const char* Offered(const std::optional<bool>& offered) {
    if (!offered) return "not known (the server does not list its capabilities)";
    return *offered ? "supported" : "not supported";
}

// The exit status of a failed test: a refused login as msmtp has it, others by their kind.
int FailureStatus(const TAccountTestResult& result) {
    // With no exception recorded, the failure is reported as the service being unavailable.
    if (!result.Failure) return kExitUnavailable;
    try {
        std::rethrow_exception(result.Failure);
    } catch (const ELoginRefused&) {
        return kExitNoPerm;
    } catch (const std::exception& error) {
        return ExitCodeFor(error);
    }
}

// The outgoing server's part: what it offers and whether the login went through.
void PrintSmtp(const TSmtpProbeResult& smtp) {
    // The STARTTLS and AUTH lines are printed only when the server listed extensions or offered
    // STARTTLS. The TLS and certificate lines are printed only when a fingerprint was recorded.
    std::cout << "Outgoing server " << VisibleText(smtp.Server) << ":\n";
    if (!smtp.Greeting.empty())
        std::cout << "  Greeting:      " << VisibleText(smtp.Greeting) << "\n";
    if (!smtp.Extensions.empty() || smtp.StartTlsOffered) {
        std::cout << "  STARTTLS:      " << (smtp.StartTlsOffered ? "offered" : "not offered")
                  << "\n";
        std::cout << "  AUTH:          "
                  << (smtp.AuthMethods.empty() ? "none offered" : VisibleText(smtp.AuthMethods))
                  << "\n";
    }
    if (!smtp.Fingerprint.empty()) {
        std::cout << "  TLS:           " << smtp.Tls.Version << ", " << smtp.Tls.Cipher << "\n";
        std::cout << "  Certificate:   SHA-256 " << GroupedFingerprint(smtp.Fingerprint) << "\n";
        std::cout << "  Subject:       " << VisibleText(smtp.Tls.Subject) << "\n";
        std::cout << "  Issuer:        " << VisibleText(smtp.Tls.Issuer) << "\n";
        std::cout << "  Valid:         " << smtp.Tls.NotBefore << " to " << smtp.Tls.NotAfter
                  << "\n";
    }
    if (!smtp.Login.empty()) std::cout << "  Login:         " << VisibleText(smtp.Login) << "\n";
    if (smtp.PlainTextPassword)
        std::cout << "  Warning:       the SMTP password went out without encryption\n";
}

} // namespace

int CommandAccountTest(TConfiguration& config, const std::vector<std::string>& args) {
    if (args.size() != 1) throw TUsageError("account test needs an account number");
    const int n = AccountArgument(config, args[0]);
    const TAccountItem& account = config.Account(config.IdAt(n));
    std::cout << "Testing account " << n << " (" << VisibleText(account.Name) << "): login "
              << VisibleText(account.Login) << " on " << VisibleText(account.Server) << ":"
              << account.Port << "\n";
    // The header above is printed before the test, so it shows even when the login then fails.
    const TAccountTestResult result = TestAccount(config, account);
    if (!result.Greeting.empty())
        std::cout << "  Greeting:      " << VisibleText(result.Greeting) << "\n";
    if (!result.Fingerprint.empty())
        std::cout << "  Certificate:   SHA-256 " << GroupedFingerprint(result.Fingerprint) << "\n";
    if (result.LoggedIn) {
        std::cout << "  Login:         OK\n";
        if (result.PasswordInClear)
            std::cout << "  Warning:       the password was sent without encryption (connection "
                         "security "
                      << account.Security << "); require TLS with\n    " << AdviceCommand()
                      << " account edit " << n << " --security 2\n";
        // A negative count means the count is not known and the line is left out. The byte size is
        // likewise left out when negative.
        if (result.MessageCount >= 0) {
            std::cout << "  Messages:      " << result.MessageCount;
            if (result.MailboxOctets >= 0) std::cout << " (" << result.MailboxOctets << " bytes)";
            std::cout << "\n";
        }
        if (!result.Uidl.empty()) {
            // The test reports UIDL as one of two fixed strings; any other value prints as
            // "supported".
            std::cout << "  UIDL:          "
                      << (result.Uidl == "NOT Supported"       ? "not supported: every check "
                                                                 "fetches all headers, and "
                                                                 "Safe Delete cannot work"
                          : result.Uidl == "Supported (Empty)" ? "supported, but the list was "
                                                                 "empty"
                                                               : "supported")
                      << "\n";
        }
        // Top and Pipelining are optional<bool>, and each line is printed only when the optional
        // holds a value.
        if (result.Top) std::cout << "  TOP:           " << Offered(result.Top) << "\n";
        if (result.Pipelining)
            std::cout << "  PIPELINING:    " << Offered(result.Pipelining) << "\n";
    }
    if (result.Smtp) PrintSmtp(*result.Smtp);
    // The test's problems are copied into an otherwise default account item, because ConnectAdvice
    // takes an account item.
    TAccountItem failed;
    failed.ConnectProblem = result.ConnectProblem;
    failed.RefusedCertificate = result.RefusedCertificate;
    if (result.Smtp) {
        failed.RefusedSmtpCertificate = result.Smtp->RefusedCertificate;
        if (result.Smtp->Failure) {
            // Rethrown only to learn the type: ENoStartTls sets the flag, and any other exception
            // is dropped, since the error text is printed elsewhere.
            try {
                std::rethrow_exception(result.Smtp->Failure);
            } catch (const ENoStartTls&) {
                failed.SmtpNoStartTls = true;
            } catch (...) {
            }
        }
    }
    // A mail-server error takes precedence. Both errors are printed, but the exit status comes
    // from the mail server's failure.
    if (!result.Error.empty()) {
        std::cerr << "quillmarsh-cli: account " << n << ": " << VisibleText(result.Error) << "\n";
        if (result.Smtp && !result.Smtp->Error.empty())
            std::cerr << "quillmarsh-cli: account " << n
                      << ": outgoing server: " << VisibleText(result.Smtp->Error) << "\n";
        std::cerr << ConnectAdvice(n, failed);
        return FailureStatus(result);
    }
    // The mail server passed; a failure of the outgoing server is the test's result.
    if (result.Smtp && (!result.Smtp->Error.empty() || result.Smtp->Login.starts_with("refused"))) {
        const std::string why =
            result.Smtp->Error.empty() ? "login " + result.Smtp->Login : result.Smtp->Error;
        std::cerr << "quillmarsh-cli: account " << n << ": outgoing server: " << VisibleText(why)
                  << "\n";
        std::cerr << ConnectAdvice(n, failed);
        // The SMTP failure is wrapped in a result so FailureStatus can map it. A refused login
        // with no exception gives kExitNoPerm.
        TAccountTestResult smtp;
        smtp.Failure = result.Smtp->Failure;
        return result.Smtp->Failure ? FailureStatus(smtp) : kExitNoPerm;
    }
    std::cout << "Nothing was changed on the server.\n";
    return kExitOk;
}

} // namespace qm::cli
