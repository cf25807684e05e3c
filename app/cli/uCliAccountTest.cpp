// account test N: one login with the account's settings, reported for the terminal.
#include "uCliCommands.h"
#include "uCliDebug.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "checking/uAccountTest.h"
#include "core/uErrors.h"

#include <cctype>
#include <iostream>

namespace qm::cli {
namespace {

// "AB:CD:...", as certificate viewers show fingerprints.
std::string Grouped(const std::string& hex) {
    // Puts a colon between pairs of characters and upper-cases them: "ab12cd" gives "AB:12:CD",
    // and an odd length leaves a single last character, so "abc" gives "AB:C".
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) text += ':';
        for (char c : hex.substr(i, 2))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Three answers from one optional: no value means the server did not say, otherwise the flag
// decides.
const char* Offered(const std::optional<bool>& offered) {
    if (!offered) return "not known (the server does not list its capabilities)";
    return *offered ? "supported" : "not supported";
}

// The exit status of a failed test: a refused login as msmtp has it, others by their kind.
int FailureStatus(const TAccountTestResult& result) {
    // With no stored exception there is no kind to go by, so the generic unavailable status is
    // used.
    if (!result.Failure) return kExitUnavailable;
    // The stored exception is rethrown only to match its type; ELoginRefused is tested before the
    // general case, and anything not derived from std::exception leaves this function.
    try {
        std::rethrow_exception(result.Failure);
    } catch (const ELoginRefused&) {
        return kExitNoPerm;
    } catch (const std::exception& error) {
        return ExitCodeFor(error);
    }
}

} // namespace

// Requires exactly one argument, the account number, which AccountArgument checks against the
// engine. Prints what the test found and returns an exit status: kExitOk when no error came back,
// otherwise one chosen by the kind of failure.
int CommandAccountTest(TEngine& engine, const std::vector<std::string>& args) {
    if (args.size() != 1) throw TUsageError("account test needs an account number");
    const int n = AccountArgument(engine, args[0]);
    const TAccountItem& account = engine.Account(n);
    std::cout << "Testing account " << n << " (" << VisibleText(account.Name) << "): login "
              << VisibleText(account.Login) << " on " << VisibleText(account.Server) << ":"
              << account.Port << "\n";
    const TAccountTestResult result = TestAccount(engine, account);
    if (!result.Greeting.empty())
        std::cout << "  Greeting:      " << VisibleText(result.Greeting) << "\n";
    if (!result.Fingerprint.empty())
        std::cout << "  Certificate:   SHA-256 " << Grouped(result.Fingerprint) << "\n";
    if (result.LoggedIn) {
        std::cout << "  Login:         OK\n";
        // A negative count or size means the figure is not known and is left out.
        if (result.MessageCount >= 0) {
            std::cout << "  Messages:      " << result.MessageCount;
            if (result.MailboxOctets >= 0) std::cout << " (" << result.MailboxOctets << " bytes)";
            std::cout << "\n";
        }
        // Only the two exact values tested here get their own wording; any other non-empty value
        // is reported as supported.
        if (!result.Uidl.empty()) {
            std::cout << "  UIDL:          "
                      << (result.Uidl == "NOT Supported"       ? "not supported: every check "
                                                                 "fetches all headers, and "
                                                                 "Safe Delete cannot work"
                          : result.Uidl == "Supported (Empty)" ? "supported, but the list was "
                                                                 "empty"
                                                               : "supported")
                      << "\n";
        }
        // Printed only when the result holds a value.
        if (result.Top) std::cout << "  TOP:           " << Offered(result.Top) << "\n";
        if (result.Pipelining)
            std::cout << "  PIPELINING:    " << Offered(result.Pipelining) << "\n";
    }
    if (!result.Error.empty()) {
        std::cerr << "quillmarsh-cli: account " << n << ": " << VisibleText(result.Error) << "\n";
        // A blank account that carries only the two connect fields of the result, so ConnectAdvice
        // can give the same advice it gives for a real account.
        TAccountItem failed;
        failed.ConnectProblem = result.ConnectProblem;
        failed.RefusedCertificate = result.RefusedCertificate;
        std::cerr << ConnectAdvice(n, failed);
        return FailureStatus(result);
    }
    std::cout << "Nothing was changed on the server.\n";
    return kExitOk;
}

} // namespace qm::cli
