// The command-line program as a user reporting a problem sees it: --debug shows the POP3 and
// SMTP conversation without a secret, a refused certificate says how to trust it, and a
// server that never greets fails early with a hint.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace qm {
namespace {

std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

class CliDiagnostics : public test::TCliSandboxTest {
protected:
};

TEST_F(CliDiagnostics, DebugShowsTheConversationWithoutAnyPassword) {
    const std::string password = sandbox->Password("ann");
    auto added = Run("account add --name Ann --server localhost --port " +
                         std::to_string(sandbox->Pop3sPort()) +
                         " --login ann --security 3 --smtp-server localhost --smtp-port " +
                         std::to_string(sandbox->SmtpPort()) + " --smtp-security 2",
                     password);
    ASSERT_EQ(added.Status, 0) << added.Output;
    ASSERT_EQ(Run("account edit 1 --smtp-auth 1").Status, 0);
    sandbox->Deliver("ann", "From: bob@localhost\r\nTo: ann@localhost\r\nSubject: hi\r\n"
                            "Message-ID: <d1@example.com>\r\n\r\nHello.\r\n");

    // The option after the command works as well as before it.
    auto checked = Run("check --debug");
    ASSERT_EQ(checked.Status, 0) << checked.Output;
    ASSERT_EQ(sandbox->MessageCount("bob"), 1u) << "the challenge was not sent\n" << checked.Output;
    const std::string& out = checked.Output;
    for (const char* line :
         {"POP3 C: USER ann", "POP3 C: PASS ********", "POP3 C: UIDL", "POP3 S: +OK",
          "SMTP C: AUTH ", "SMTP C: MAIL FROM:<ann@localhost>", "SMTP S: 250"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " missing in\n" << out;
    // Over TLS the server offers PIPELINING, so the login goes in one write with CAPA and STAT.
    EXPECT_NE(out.find("POP3 C: USER ann\nPOP3 C: PASS ********\nPOP3 C: CAPA\nPOP3 C: STAT\n"),
              std::string::npos)
        << out;
    // ... and the check's STAT takes that answer: one STAT a session.
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("POP3 C: STAT"), count("POP3 C: PASS")) << out;
    for (const std::string& secret :
         {password, Base64(password), Base64(std::string("\0ann\0", 5) + password),
          Base64("ann" + std::string("\0ann\0", 5) + password)})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " shown in\n" << out;
    EXPECT_FALSE(std::filesystem::exists(Data() + "/Transcript.log"));
}

TEST_F(CliDiagnostics, RefusedCertificateSaysHowToTrustIt) {
    ASSERT_EQ(Run("account add --name Ann --server localhost --port " +
                      std::to_string(sandbox->Pop3sPort()) + " --login ann --security 3",
                  sandbox->Password("ann"))
                  .Status,
              0);
    ASSERT_EQ(Run("lists add allow '*@localhost'").Status, 0);
    sandbox->Deliver("ann", "From: bob@localhost\r\nSubject: kept\r\n\r\nHello.\r\n");
    // Nothing trusted: the sandbox's certificate is one of unknown issue.
    folder.Write("empty.pem", "");
    setenv("SSL_CERT_FILE", folder.File("empty.pem").c_str(), 1);

    auto refused = Run("check");
    EXPECT_EQ(refused.Status, 75) << refused.Output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(refused.Output, found,
                                  std::regex("quillmarsh-cli \\S+ account edit 1 --cert-pin "
                                             "([0-9a-f]{64})\n")))
        << refused.Output;
    const std::string pin = found[1];
    EXPECT_NE(refused.Output.find("SHA-256 fingerprint\n    " + pin), std::string::npos)
        << refused.Output;
    EXPECT_NE(refused.Output.find("SSL_CERT_FILE"), std::string::npos) << refused.Output;
    // The account test gives the same advice.
    auto tested = Run("account test 1");
    EXPECT_NE(tested.Status, 0);
    EXPECT_NE(tested.Output.find("account edit 1 --cert-pin " + pin + "\n"), std::string::npos)
        << tested.Output;

    ASSERT_EQ(Run("account edit 1 --cert-pin " + pin).Status, 0);
    auto pinned = Run("check");
    EXPECT_EQ(pinned.Status, 0) << pinned.Output;
    EXPECT_NE(pinned.Output.find("| kept |"), std::string::npos) << pinned.Output;
    EXPECT_EQ(pinned.Output.find("--cert-pin"), std::string::npos) << pinned.Output;
}

// Needs no sandbox: the silent server is a scripted one. The time-out of 1 s is the greeting's
// bound here, so that the test waits a second; that a longer time-out is cut to the bound is
// the POP3 session's test (Pop3Session.SilentServerFailsAtTheGreetingBound).
TEST(CliWaits, ServerWithoutGreetingFailsEarlyWithAHint) {
    test::TTempFolder folder;
    const std::string data = folder.Path() + "data";
    std::filesystem::create_directory(data);
    test::TScriptedServer server{{test::Pause, 30000}};
    auto added = test::RunCli(folder.Path() + "share",
                              data + " account add --name Ann --server 127.0.0.1 --port " +
                                  std::to_string(server.Port()) + " --login ann --security 0",
                              "pw");
    ASSERT_EQ(added.Status, 0) << added.Output;

    const auto start = std::chrono::steady_clock::now();
    auto checked = test::RunCli(folder.Path() + "share", data + " --timeout 1 check");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    server.Stop();
    EXPECT_EQ(checked.Status, 75) << checked.Output;
    EXPECT_LT(seconds, 10) << "waited past the bound";
    EXPECT_NE(checked.Output.find("sent no greeting within 1 s: is this a TLS port?"),
              std::string::npos)
        << checked.Output;
    EXPECT_NE(checked.Output.find("account edit 1 --security 3"), std::string::npos)
        << checked.Output;
}

} // namespace
} // namespace qm
