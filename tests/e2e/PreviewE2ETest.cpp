// The preview commands of the command-line program against the mail sandbox over TLS: a
// server message decoded without being removed, one part saved, and a junk entry read.
#include "support/TCliRunner.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace qm {
namespace {

// Runs each preview command as a separate program run against a fresh data folder holding one
// account; it connects with TLS from the first byte to the sandbox's POP3S port and sends through
// the sandbox's SMTP port.
class PreviewCommands : public test::TSandboxTest {
protected:
    // The data folder is created before the account is added so the options file has somewhere to
    // go. A skipped sandbox returns before any run.
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directory(Data());
        // TLS from the first byte (security 3).
        ASSERT_EQ(Run("account add --name Ann --server localhost --port " +
                          std::to_string(sandbox->Pop3sPort()) +
                          " --login ann --security 3 --smtp-server localhost --smtp-port " +
                          std::to_string(sandbox->SmtpPort()),
                      sandbox->Password("ann"))
                      .first,
                  0);
    }
    std::string Data() const { return folder.Path() + "data"; }
    // Returns the exit status and output. Tests pass false for withErrors when the output must
    // parse as JSON or match byte for byte.
    std::pair<int, std::string> Run(const std::string& arguments, const std::string& input = {},
                                    bool withErrors = true) {
        auto result =
            test::RunCli(folder.Path() + "share", Data() + " " + arguments, input, withErrors);
        return {result.Status, result.Output};
    }

    test::TTempFolder folder;
};

// The sender and subject are encoded words in two charsets. X-Mailer carries ESC and BEL. There
// are three parts: plain text, a base64 PDF attachment and a named octet-stream.
const std::string kMessage =
    "From: =?UTF-8?Q?J=C3=BCrgen?= <jurgen@localhost>\r\n"
    "To: ann@localhost\r\n"
    "Subject: =?ISO-8859-1?Q?Caf=E9?= rates\r\n"
    "Message-ID: <rates@example.com>\r\n"
    "X-Mailer: Mailer\x1B]0;owned\x07\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n"
    "--b\r\nContent-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename=\"rates.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjcK\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"run.sh\"\r\n\r\n"
    "#!/bin/sh\r\n--b--\r\n";

TEST_F(PreviewCommands, ServerMessageIsDecodedSavedAndLeftOnTheServer) {
    sandbox->Deliver("ann", kMessage);
    auto shown = Run("preview 1 1 --json", {}, false);
    ASSERT_EQ(shown.first, 0) << shown.second;
    const auto json = nlohmann::json::parse(shown.second);
    EXPECT_EQ(json["from"], "Jürgen <jurgen@localhost>");
    EXPECT_EQ(json["subject"], "Café rates");
    EXPECT_EQ(json["replyAddress"], "jurgen@localhost");
    EXPECT_EQ(json["body"], "See attached.");
    ASSERT_EQ(json["parts"].size(), 3u);
    EXPECT_EQ(json["parts"][1]["name"], "rates.pdf");
    // The size is counted after decoding: the 12 base64 characters become the 9 bytes of
    // "%PDF-1.7\n".
    EXPECT_EQ(json["parts"][1]["size"], 9);
    EXPECT_EQ(json["parts"][1]["opens"], true);
    EXPECT_EQ(json["parts"][2]["opens"], false);

    // On a terminal, control characters from mail are shown, not obeyed.
    auto text = Run("preview 1 1", {}, false);
    ASSERT_EQ(text.first, 0) << text.second;
    // ESC is printed as the visible ^[ and no raw ESC or BEL reaches the output, so the terminal
    // title sequence is never obeyed.
    EXPECT_NE(text.second.find("X-Mailer: Mailer^[]0;owned"), std::string::npos) << text.second;
    EXPECT_EQ(text.second.find_first_of("\x1B\x07"), std::string::npos);
    // Parts are numbered from 1. The script part is listed with its size but refused.
    EXPECT_NE(text.second.find("  3. run.sh (application/octet-stream, 9 bytes) refused"),
              std::string::npos)
        << text.second;

    // A user whose umask keeps new files private gets a private file.
    const mode_t umask = ::umask(077);
    auto saved = Run("save-part 1 1 2 " + folder.File("rates.pdf"));
    ::umask(umask);
    ASSERT_EQ(saved.first, 0) << saved.second;
    EXPECT_EQ(folder.Read("rates.pdf"), "%PDF-1.7\n");
    EXPECT_EQ(std::filesystem::status(folder.File("rates.pdf")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Neither the preview nor the save removed the message from the server.
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);

    // An existing file is kept unless --force; "-" is standard output, not a file named "-".
    folder.Write("mine.pdf", "my own");
    auto refused = Run("save-part 1 1 2 " + folder.File("mine.pdf"));
    // Without --force the run fails with status 64 and the existing file keeps its content.
    EXPECT_EQ(refused.first, 64) << refused.second;
    EXPECT_NE(refused.second.find("exists already; give --force"), std::string::npos)
        << refused.second;
    EXPECT_EQ(folder.Read("mine.pdf"), "my own");
    ASSERT_EQ(Run("save-part 1 1 2 " + folder.File("mine.pdf") + " --force").first, 0);
    EXPECT_EQ(folder.Read("mine.pdf"), "%PDF-1.7\n");
    auto piped = Run("save-part 1 1 2 -", {}, false);
    EXPECT_EQ(piped.first, 0);
    EXPECT_EQ(piped.second, "%PDF-1.7\n");
    // Relative to the test's working directory, no file named "-" may appear.
    EXPECT_FALSE(std::filesystem::exists("-"));
    // -q leaves the part's bytes on standard output intact.
    EXPECT_EQ(Run("-q save-part 1 1 2 -", {}, false).second, "%PDF-1.7\n");

    // Only one message was delivered, so message 5 cannot be fetched.
    auto missing = Run("preview 1 5");
    EXPECT_EQ(missing.first, 69);
    EXPECT_NE(missing.second.find("Unable to Retrieve message."), std::string::npos)
        << missing.second;
}

TEST_F(PreviewCommands, JunkEntryIsReadAsAMessage) {
    // An unknown sender's mail goes to the junk folder; its header says who wrote it, not a
    // body line that starts with "To".
    sandbox->Deliver("ann", "From: bob@localhost\r\nTo: ann@localhost\r\n"
                            "Subject: hello\r\nMessage-ID: <junk@example.com>\r\n\r\n"
                            "to whom it may concern\r\n");
    // bob is not on any allow list here, so the check files the message as junk instead of keeping
    // it.
    auto checked = Run("check");
    ASSERT_EQ(checked.first, 0) << checked.second;
    auto junk = Run("junk 1 --json", {}, false);
    const auto list = nlohmann::json::parse(junk.second);
    ASSERT_EQ(list["accounts"][0]["junk"].size(), 1u) << junk.second;
    // The file name from the junk listing is what preview --junk takes to find the entry.
    const std::string file = list["accounts"][0]["junk"][0]["fileName"];

    auto shown = Run("preview --junk '" + file + "' --json", {}, false);
    ASSERT_EQ(shown.first, 0) << shown.second;
    const auto json = nlohmann::json::parse(shown.second);
    EXPECT_EQ(json["to"], "ann@localhost");
    EXPECT_EQ(json["subject"], "hello");
    // Unlike the server preview's body, this body keeps its trailing CR LF. The "to" line in the
    // body is not mistaken for the To field.
    EXPECT_EQ(json["body"], "to whom it may concern\r\n");
}

} // namespace
} // namespace qm
