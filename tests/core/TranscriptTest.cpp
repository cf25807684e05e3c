// The protocol transcript: the POP3 conversation through the engine's transport, the masking
// of secrets, and the file's bound and rights.
#include "checking/uEngine.h"
#include "config/uConnection.h"
#include "core/uPluginPOP3.h"
#include "core/uTranscript.h"

#include "support/TRecordingHost.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace qm {
namespace {

using namespace test;

// A password unlikely to turn up by chance, so a plain search of the file or the echoed lines
// shows whether it leaked anywhere, not only on the PASS line.
const char* const kPassword = "pw-Xq7!secret";

std::string ReadAll(const std::string& path) {
    // Binary mode keeps the bytes as they were written, line ends included, so sizes and tails
    // compare exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a transcript without their time stamps.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(path));
    // The first 20 characters of each line are the time stamp and are dropped; a line shorter than
    // 20 characters makes substr throw std::out_of_range.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(20));
    return lines;
}

// Logs in to a scripted server through the engine's own POP3 object, retrieves a message of
// twelve lines and quits.
void LoginAndRetrieve(TEngine& engine) {
    const std::vector<TStep> script = {
        {Send, "+OK ready"},
        {Expect, "CAPA"},
        {Send, "-ERR"},
        {Expect, "USER ann"},
        {Send, "+OK"},
        {Expect, std::string("PASS ") + kPassword},
        {Send, "+OK logged in"},
        {Expect, "RETR 1"},
        {Send, "+OK 12 lines\nSubject: one\nFrom: b@example.org\n\nline 1\nline 2\nline 3\n"
               "line 4\nline 5\nline 6\nline 7\nline 8\n."},
        {Expect, "QUIT"},
        {Send, "+OK bye"},
    };
    TScriptedServer server(script);
    TAccountItem& account = engine.Config.Accounts.Add();
    account.Server = "127.0.0.1";
    account.Port = server.Port();
    account.Login = "ann";
    account.Password = kPassword;
    account.Protocol = "POP3";
    // The account is bound to the engine's built-in POP3 object before it connects; the retrieval
    // and the disconnect below go through that same object.
    BindProtocol(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
    ConnectAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
    ASSERT_TRUE(engine.Config.BuiltInPOP3().RetrieveRaw(1).Given);
    engine.Config.BuiltInPOP3().Disconnect();
    // Fails the test unless every step of the script was used.
    server.ExpectFinished();
}

// The whole conversation runs with the transcript switched on. The lines are compared with their
// time stamps cut off, so the fixed clock only keeps the stamps of one length.
TEST(Transcript, WritesThePop3ConversationMaskedAndShortened) {
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
    engine.Config.Options.Transcript = true;
    LoginAndRetrieve(engine);

    const std::string path = folder.Path() + "Transcript.log";
    // The summary's 56 bytes are 7 lines of 8 bytes: each "line N" is six characters, plus two
    // more per line.
    const std::vector<std::string> expected = {
        "-: connecting to 127.0.0.1:" +
            std::to_string(engine.Config.Account(engine.Config.IdAt(1)).Port),
        "S: +OK ready",
        "C: CAPA",
        "S: -ERR",
        "C: USER ann",
        "S: +OK",
        "C: PASS ********",
        "S: +OK logged in",
        "C: RETR 1",
        "S: +OK 12 lines",
        "S: Subject: one",
        "S: From: b@example.org",
        "S: ",
        "S: line 1",
        "S: ... (7 more lines, 56 bytes)",
        "S: .",
        "C: QUIT", // with nothing deleted the answer is not waited for
        "-: closed",
    };
    EXPECT_EQ(Lines(path), expected);
    EXPECT_EQ(ReadAll(path).find(kPassword), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Transcript, NothingIsWrittenWhenSwitchedOffAndTheFlagsFileWins) {
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    {
        // The first engine has neither the option nor a file name. It is destroyed before the
        // folder is checked, so whatever it writes when it closes also counts.
        TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
        LoginAndRetrieve(engine);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
    engine.Config.TranscriptFile = folder.Path() + "chosen.txt";
    LoginAndRetrieve(engine);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "Transcript.log"));
    // Index 6 is the seventh line, after the connect line and three exchanges (greeting, CAPA,
    // USER). The named file is written even though Options.Transcript stays false.
    EXPECT_EQ(Lines(engine.Config.TranscriptFile).at(6), "C: PASS ********");
}

// --debug: the same lines, named by protocol, without a file and without the password.
TEST(Transcript, EchoGetsTheMaskedLinesWithoutAFile) {
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    std::vector<std::string> echoed;
    {
        TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
        engine.Config.TranscriptEcho = [&](std::string_view line) { echoed.emplace_back(line); };
        LoginAndRetrieve(engine);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // The 18 lines match the file version one for one, so the indexes below point at the same
    // lines as in the expected file.
    ASSERT_EQ(echoed.size(), 18u);
    EXPECT_EQ(echoed[1], "POP3 S: +OK ready");
    EXPECT_EQ(echoed[6], "POP3 C: PASS ********");
    EXPECT_EQ(echoed[14], "POP3 S: ... (7 more lines, 56 bytes)");
    for (const std::string& line : echoed)
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST(Transcript, MasksEverySecretTheClientSends) {
    struct TCase {
        std::vector<std::string> Conversation; // "C:" or "S:" and the line
        std::vector<std::string> Written;      // the client lines as written
    };
    // A command's secret part is masked whatever its case. Each line the client sends after a
    // server continuation ("+ " in POP3, "334" in SMTP) is masked, and so is an initial response
    // on the AUTH line. A final answer such as "+OK", "235" or "-ERR" ends the masking.
    const TCase cases[] = {
        {{"C:pass hunter2 two"}, {"pass ********"}},
        {{"C:APOP ann 0123abcd"}, {"APOP ann ********"}},
        {{"C:AUTH PLAIN AGFubgBodW50ZXIy", "S:+OK", "C:STAT"}, {"AUTH PLAIN ********", "STAT"}},
        {{"C:AUTH LOGIN", "S:+ VXNlcm5hbWU6", "C:YW5u", "S:+ UGFzc3dvcmQ6",
          "C:aHVudGVyMg==", "S:+OK", "C:STAT"},
         {"AUTH LOGIN", "********", "********", "STAT"}},
        {{"C:AUTH LOGIN YW5u", "S:334 UGFzc3dvcmQ6", "C:aHVudGVyMg==", "S:235 ok", "C:MAIL"},
         {"AUTH LOGIN ********", "********", "MAIL"}},
        {{"C:AUTH PLAIN", "S:-ERR no", "C:USER ann"}, {"AUTH PLAIN", "USER ann"}},
    };
    for (const TCase& c : cases) {
        TSecretMask mask;
        std::vector<std::string> written;
        for (const std::string& step : c.Conversation) {
            // rfind from position 0 only matches at the start, so this is a prefix test for client
            // lines.
            if (step.rfind("C:", 0) == 0)
                written.push_back(mask.Client(step.substr(2)));
            else
                mask.Server(step.substr(2));
        }
        EXPECT_EQ(written, c.Written) << c.Conversation.front();
    }
}

TEST(Transcript, PastItsCapTheFileStartsAnewBesideTheOlderOne) {
    TTempFolder folder;
    const std::string path = folder.Path() + "t.log";
    {
        std::ofstream old(path);
        old << "made by hand\n";
    }
    ::chmod(path.c_str(), 0644);
    TTranscript transcript(path, 1050);
    // Each line is a time stamp plus about ten characters, so 80 of them come to well over two
    // caps of 1050 bytes.
    for (int i = 0; i < 80; ++i)
        transcript.Write("C", "NOOP " + std::to_string(i));
    EXPECT_EQ(ReadAll(path + ".1").find("made by hand"), std::string::npos); // rotated twice
    // A line longer than the cap is cut, so the cap holds.
    transcript.Write("S", std::string(5000, 'x') + "\r\nBcc: eve");
    transcript.Write("C", "NOOP 80");
    const std::string text = ReadAll(path), older = ReadAll(path + ".1");
    EXPECT_LE(text.size(), 1050u);
    EXPECT_LE(older.size(), 1050u);
    // The cut line ends the older file, so writing "NOOP 80" after it did not fit and started the
    // current file.
    EXPECT_EQ(older.substr(older.size() - 7), "xxx...\n");
    EXPECT_NE(text.find("C: NOOP 80\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace qm
