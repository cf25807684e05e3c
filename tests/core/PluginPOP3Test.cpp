// The built-in POP3 protocol object against scripted servers: every operation's commands,
// answers and results, and how failures end a connection.
#include "core/uErrors.h"
#include "core/uPluginPOP3.h"
#include "core/uPlugins.h"
#include "support/TScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace qm;
using namespace qm::test;

namespace {

// The login that most scripts start with. The greeting is accepted, CAPA is refused so no
// capabilities are learnt, and USER and PASS are accepted. Cases append their own steps after it.
const std::vector<TStep> kLogin = {
    {Send, "+OK ready"}, {Expect, "CAPA"},        {Send, "-ERR"},         {Expect, "USER ann"},
    {Send, "+OK"},       {Expect, "PASS secret"}, {Send, "+OK logged in"}};

// Security level 0 is set before every plain connection; with it no STLS is sent. The 5000 ms
// default time-out is shortened by the cases that wait for silence.
void ConnectTo(TPluginPOP3& pop3, const TScriptedServer& server, int timeOutMs = 5000) {
    pop3.SetSecurity(0, "");
    pop3.Connect("127.0.0.1", server.Port(), "POP3", "ann", "secret", timeOutMs);
}

using TOperation = std::function<std::string(TPluginPOP3&)>;

// What an operation brought back: "true" and the text, or "false" and the server's reason.
std::string Shown(const TRetrieved& answer) {
    return answer.Given ? "true " + answer.Text : "false " + answer.Refusal;
}
// Calls a member function through a pointer, so one helper covers RetrieveRaw and RetrieveHeader
// for any message number.
std::string WithText(TPluginPOP3& pop3, TRetrieved (TPluginPOP3::*op)(int32_t), int32_t n) {
    return Shown((pop3.*op)(n));
}

// The message count from STAT's answer, as text.
const TOperation Stat = [](TPluginPOP3& p) { return std::to_string(p.CheckMessages()); };
// The size of message 1 from LIST 1; the table shows -1 where the answer carries no usable size.
const TOperation List = [](TPluginPOP3& p) { return std::to_string(p.RetrieveMsgSize(1)); };
const TOperation Retr = [](TPluginPOP3& p) { return WithText(p, &TPluginPOP3::RetrieveRaw, 1); };
const TOperation Header = [](TPluginPOP3& p) {
    return WithText(p, &TPluginPOP3::RetrieveHeader, 1);
};
// TOP of message 1 with 5 body lines.
const TOperation Top = [](TPluginPOP3& p) { return Shown(p.RetrieveTop(1, 5)); };
// UIDL(-1) asks for every message's identifier, while UIDL(2) asks for message 2 alone.
const TOperation UidlAll = [](TPluginPOP3& p) { return Shown(p.UIDL(-1)); };
const TOperation UidlTwo = [](TPluginPOP3& p) { return Shown(p.UIDL(2)); };
// Delete returns nothing, so a refusal can only show as a thrown error.
const TOperation Dele = [](TPluginPOP3& p) {
    p.Delete(1);
    return std::string("deleted");
};

} // namespace

// Each operation: the command it sends, how it reads the answer, what it hands back, and a
// refusal's reason. A network error shows as "error [server reply]".
TEST(PluginPOP3, OperationsMapAnswersToResults) {
    // A 16384-byte line; the case that adds one byte checks that a line longer than that still
    // arrives whole.
    const std::string longest(16384, 'x');
    struct TCase {
        const char* Name;
        const TOperation& Run;
        std::string Command;
        std::string Answer;
        std::string Result;
        bool StaysConnected = true;
        std::vector<TStep> Then = {}; // further commands and answers
    };
    // What a refused TOP leads to: RETR of the same message, refused as well.
    const std::vector<TStep> retrRefused = {{Expect, "RETR 1"}, {Send, "-ERR no such message"}};
    // STAT without numbers counts 0. A status that is not +OK or -ERR as a whole word, even +OKAY,
    // throws with the line as ServerReply. -ERR to a retrieval is a refusal, but -ERR to STAT,
    // LIST or DELE throws. RETR unstuffs the leading dots, drops the final dot and ends each line
    // with CRLF. The header drops its closing empty line. After a refused TOP, RETR is tried, and
    // its reason is used unless empty, else TOP's.
    const TCase cases[] = {
        {"STAT", Stat, "STAT", "+OK 3 1200", "3"},
        {"STAT without text", Stat, "STAT", "+OK", "0"},
        {"STAT refused", Stat, "STAT", "-ERR mailbox locked", "error [mailbox locked]"},
        {"STAT garbage", Stat, "STAT", "* 3 1200", "error [* 3 1200]"},
        {"STAT glued status word", Stat, "STAT", "+OKAY 3", "error [+OKAY 3]"},
        {"LIST", List, "LIST 1", "+OK 1 1200", "1200"},
        {"LIST without size", List, "LIST 1", "+OK 1", "-1"},
        {"LIST without text", List, "LIST 1", "+OK", "-1"},
        {"LIST size not a number", List, "LIST 1", "+OK 1 12k", "-1"},
        {"LIST refused", List, "LIST 1", "-ERR no such message", "error [no such message]"},
        {"RETR unstuffs, leaves out the final dot", Retr, "RETR 1",
         "+OK 120 octets\nSubject: a\n\n..leading dot\n...two\n.",
         "true Subject: a\r\n\r\n.leading dot\r\n..two\r\n"},
        {"RETR empty message", Retr, "RETR 1", "+OK\n.", "true "},
        {"RETR refused", Retr, "RETR 1", "-ERR gone", "false gone"},
        {"RETR refused without a reason", Retr, "RETR 1", "-ERR", "false "},
        {"RETR garbage", Retr, "RETR 1", "OK here it comes", "error [OK here it comes]", false},
        {"RETR longest line", Retr, "RETR 1", "+OK\n" + longest + "\n.",
         "true " + longest + "\r\n"},
        {"RETR line longer than a status line", Retr, "RETR 1", "+OK\n" + longest + "y\n.",
         "true " + longest + "y\r\n"},
        {"header keeps the non-empty lines", Header, "TOP 1 0",
         "+OK\nSubject: a\nX-Folded: one\n\ttwo\n\n.",
         "true Subject: a\r\nX-Folded: one\r\n\ttwo\r\n"},
        {"header unstuffs", Header, "TOP 1 0", "+OK\n..X-Odd: dotted\n.",
         "true .X-Odd: dotted\r\n"},
        {"header refused, RETR too", Header, "TOP 1 0", "-ERR no such message",
         "error [no such message]", true, retrRefused},
        {"TOP", Top, "TOP 1 5", "+OK\nSubject: a\n\nbody\n.", "true Subject: a\r\n\r\nbody\r\n"},
        // The reason for RETR names the message's trouble where TOP's says nothing.
        {"TOP refused, RETR too", Top, "TOP 1 5", "-ERR", "false no such message", true,
         retrRefused},
        {"TOP refused with a reason, RETR without",
         Top,
         "TOP 1 5",
         "-ERR message locked",
         "false message locked",
         true,
         {{Expect, "RETR 1"}, {Send, "-ERR"}}},
        {"UIDL of all", UidlAll, "UIDL", "+OK\n1 abc\n2 def\n.", "true 1 abc\r\n2 def\r\n"},
        {"UIDL of all refused", UidlAll, "UIDL", "-ERR not supported", "false not supported"},
        {"UIDL of one", UidlTwo, "UIDL 2", "+OK 2 def", "true 2 def\r\n"},
        {"UIDL of one refused", UidlTwo, "UIDL 2", "-ERR no such message", "false no such message"},
        {"DELE", Dele, "DELE 1", "+OK deleted", "deleted"},
        {"DELE refused", Dele, "DELE 1", "-ERR locked", "error [locked]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The script is the login, then the case's command and answer, then any further steps.
        TScriptedServer server(kLogin + std::vector<TStep>{{Expect, c.Command}, {Send, c.Answer}} +
                               c.Then);
        TPluginPOP3 pop3;
        ConnectTo(pop3, server);
        std::string result;
        try {
            result = c.Run(pop3);
        } catch (const ENetworkError& error) {
            // A network error becomes text carrying the server's reply, so thrown and returned
            // outcomes compare as one string.
            result = "error [" + error.ServerReply + "]";
        }
        EXPECT_EQ(result, c.Result);
        // Only the garbage answer to RETR costs the connection; every other case, refusals
        // included, stays connected.
        EXPECT_EQ(pop3.Connected(), c.StaysConnected);
        server.ExpectFinished();
    }
}

// A failed login leaves no connection behind and says what the server answered.
TEST(PluginPOP3, ConnectFailures) {
    struct TCase {
        const char* Name;
        std::vector<TStep> Script;
        std::string ServerReply;
        int TimeOutMs = 5000;
    };
    // Each failure closes the connection and carries the server's text without its status word as
    // ServerReply; a garbage greeting keeps the whole line. With no greeting the 200 ms time-out
    // ends the wait before the server's 400 ms pause, and the reply is empty.
    const TCase cases[] = {
        {"greeting refused", {{Send, "-ERR too busy"}, {ExpectClosed}}, "too busy"},
        {"greeting garbage",
         {{Send, "220 smtp.example ESMTP"}, {ExpectClosed}},
         "220 smtp.example ESMTP"},
        {"no greeting", {{Pause, 400}, {ExpectClosed}}, "", 200},
        {"USER refused",
         {{Send, "+OK"},
          {Expect, "CAPA"},
          {Send, "-ERR"},
          {Expect, "USER ann"},
          {Send, "-ERR unknown user"},
          {ExpectClosed}},
         "unknown user"},
        {"PASS refused",
         {{Send, "+OK"},
          {Expect, "CAPA"},
          {Send, "-ERR"},
          {Expect, "USER ann"},
          {Send, "+OK"},
          {Expect, "PASS secret"},
          {Send, "-ERR [AUTH] invalid password"},
          {ExpectClosed}},
         "[AUTH] invalid password"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Script);
        TPluginPOP3 pop3;
        try {
            ConnectTo(pop3, server, c.TimeOutMs);
            ADD_FAILURE() << "connected";
        } catch (const ENetworkError& error) {
            EXPECT_EQ(error.ServerReply, c.ServerReply);
        }
        EXPECT_FALSE(pop3.Connected());
        server.ExpectFinished();
    }
}

// CAPA is asked before the login and again after it. Only the later list is kept, so USER and SASL
// PLAIN are gone. The greeting is kept without its +OK. Lower-case pipelining still counts as
// pipelining.
TEST(PluginPOP3, ConnectLearnsGreetingAndCapabilitiesAfterLogin) {
    TScriptedServer server{{Send, "+OK Dovecot ready."},
                           {Expect, "CAPA"},
                           {Send, "+OK\nUSER\nSASL PLAIN\n."},
                           {Expect, "USER ann"},
                           {Send, "+OK"},
                           {Expect, "PASS secret"},
                           {Send, "+OK"},
                           {Expect, "CAPA"},
                           {Send, "+OK\nUIDL\npipelining\n."}};
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    EXPECT_EQ(pop3.Greeting(), "Dovecot ready.");
    EXPECT_EQ(pop3.Capabilities(), (std::vector<std::string>{"UIDL", "pipelining"}));
    EXPECT_TRUE(pop3.ServerOffersUIDL());
    EXPECT_TRUE(pop3.ServerOffersPipelining());
    EXPECT_FALSE(pop3.IsTls());
    server.ExpectFinished();
}

// QUIT goes out, but its answer is not awaited.
TEST(PluginPOP3, DisconnectSendsQuitAndClosesAtOnce) {
    // The server never answers QUIT. With a 3000 ms time-out, a return within 500 ms shows that
    // Disconnect does not wait for the answer here.
    TScriptedServer server(kLogin + std::vector<TStep>{{Expect, "QUIT"}, {ExpectClosed}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server, 3000);
    auto start = std::chrono::steady_clock::now();
    pop3.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(pop3.Connected());
    server.ExpectFinished();
}

// Failures in the middle of an answer end the connection: what follows would be out of step.
TEST(PluginPOP3, BrokenAnswersEndTheConnection) {
    // 100 lines of 48 bytes plus CRLF, after the 5-byte status, make 5005 bytes. That is over the
    // 1000-byte bound set below, and no final dot ever comes.
    std::string endless = "+OK\r\n";
    for (int i = 0; i < 100; ++i)
        endless += std::string(48, 'z') + "\r\n";
    struct TCase {
        const char* Name;
        std::vector<TStep> Answer;
        std::string Error;
    };
    // The 1000 ms pause outlasts the 300 ms time-out, and the drop ends the answer after one
    // header line.
    const TCase cases[] = {
        {"time-out", {{Pause, 1000}}, "time-out"},
        {"dropped mid-answer", {{SendRaw, "+OK\r\nSubject: a\r\n"}, {Close}}, "closed"},
        {"answer past the size bound", {{SendRaw, endless}, {Pause, 1000}}, "larger than 1000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(kLogin + std::vector<TStep>{{Expect, "RETR 1"}} + c.Answer);
        TPluginPOP3 pop3;
        pop3.SetMaxAnswerBytes(1000);
        ConnectTo(pop3, server, 300);
        try {
            (void)pop3.RetrieveRaw(1);
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
        }
        // Each of the three failures leaves the object disconnected.
        EXPECT_FALSE(pop3.Connected());
        server.Stop();
    }
}

// Stop pressed while waiting for an answer: the pump disconnects the protocol object.
TEST(PluginPOP3, StopDuringAReadFailsTheOperation) {
    TScriptedServer server(kLogin +
                           std::vector<TStep>{{Expect, "STAT"}, {Expect, "QUIT"}, {ExpectClosed}});
    // The pump is given to the constructor, before the object exists, so it reaches the object
    // through this pointer; the null check covers calls made before the pointer is set.
    TPluginPOP3* self = nullptr;
    bool stopPressed = false;
    TPluginPOP3 pop3([&] {
        if (stopPressed && self) self->Disconnect();
    });
    self = &pop3;
    ConnectTo(pop3, server);
    // The flag is raised only after the login, so the login's own waits go undisturbed. The server
    // never answers STAT, and the pump's Disconnect sends QUIT and closes, which fails the pending
    // read.
    stopPressed = true;
    EXPECT_THROW(pop3.CheckMessages(), ENetworkError);
    EXPECT_FALSE(pop3.Connected());
    server.ExpectFinished();
}

TEST(PluginPOP3, ProgressReportsTheRunningByteCount) {
    std::string message = "+OK\r\n";
    size_t total = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "body line " + std::to_string(i);
        message += line + "\r\n";
        // Each line counts with its CRLF, while the status line and the final dot do not. So the
        // last progress value equals the message's own bytes.
        total += line.size() + 2;
    }
    message += ".\r\n";
    TScriptedServer server(kLogin + std::vector<TStep>{{Expect, "RETR 1"},
                                                       {SendRaw, message},
                                                       {Expect, "RETR 2"},
                                                       {SendRaw, message},
                                                       {Expect, "QUIT"},
                                                       {ExpectClosed}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    std::vector<int64_t> counts;
    pop3.SetOnWork([&](int64_t bytes) { counts.push_back(bytes); });
    ASSERT_TRUE(pop3.RetrieveRaw(1).Given);
    // Progress comes at least twice and never goes down.
    ASSERT_GE(counts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), static_cast<int64_t>(total));

    // The preview's Stop: the callback removes itself and disconnects mid-answer.
    pop3.SetOnWork([&](int64_t) {
        pop3.SetOnWork(nullptr);
        pop3.Disconnect();
    });
    // RETR 2 goes out, the first progress report disconnects, and the read fails. The script still
    // sees QUIT after RETR 2.
    EXPECT_THROW((void)pop3.RetrieveRaw(2), ENetworkError);
    EXPECT_FALSE(pop3.Connected());
    server.ExpectFinished();
}

// After a session that deleted, the deletions count only once the server answers QUIT
// positively; anything else is an error naming what happened.
TEST(PluginPOP3, DisconnectAfterDeletionsWaitsForTheAnswerToQuit) {
    struct TCase {
        const char* Name;
        std::vector<TStep> Answer;
        std::string Error; // empty: confirmed
        std::string ServerReply;
    };
    // After a deletion, Disconnect waits for QUIT's answer within the 300 ms time-out. +OK returns
    // normally. -ERR throws "did not confirm" and keeps the server's text. 800 ms of silence gives
    // time-out, and a close gives closed. Every such message also says "did not confirm the
    // deletions".
    const TCase cases[] = {
        {"confirmed", {{Send, "+OK bye"}}, "", ""},
        {"refused",
         {{Send, "-ERR some deleted messages not removed"}},
         "did not confirm",
         "some deleted messages not removed"},
        {"no answer", {{Pause, 800}}, "time-out", ""},
        {"connection lost", {{Close}}, "closed", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(
            kLogin +
            std::vector<TStep>{{Expect, "DELE 1"}, {Send, "+OK marked"}, {Expect, "QUIT"}} +
            c.Answer);
        TPluginPOP3 pop3;
        ConnectTo(pop3, server, 300);
        pop3.Delete(1);
        try {
            pop3.Disconnect();
            EXPECT_EQ(c.Error, "") << "no error";
        } catch (const ENetworkError& error) {
            EXPECT_NE(c.Error, "");
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("did not confirm the deletions"),
                      std::string::npos)
                << error.what();
            EXPECT_EQ(error.ServerReply, c.ServerReply);
        }
        // The connection ends whatever QUIT's answer was.
        EXPECT_FALSE(pop3.Connected());
        server.Stop();
    }
}

// Lines far over 998 octets arrive whole, in a header and in a body, and the session goes on.
TEST(PluginPOP3, LongLinesArriveWholeAndTheSessionGoesOn) {
    const std::string headerLine = "X-Long: " + std::string(20000, 'h');
    const std::string bodyLine(100000, 'b');
    TScriptedServer server(
        kLogin + std::vector<TStep>{{Expect, "TOP 1 0"},
                                    {Send, "+OK\nSubject: one\n" + headerLine + "\n\n."},
                                    {Expect, "RETR 1"},
                                    {Send, "+OK\nSubject: one\n\n" + bodyLine + "\nend\n."},
                                    {Expect, "RETR 2"},
                                    {Send, "+OK\nSubject: two\n\nshort\n."}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    EXPECT_EQ(WithText(pop3, &TPluginPOP3::RetrieveHeader, 1),
              "true Subject: one\r\n" + headerLine + "\r\n");
    // After the long lines, RETR 2 still gets its own answer, so nothing of them was left in the
    // stream.
    EXPECT_EQ(Retr(pop3), "true Subject: one\r\n\r\n" + bodyLine + "\r\nend\r\n");
    EXPECT_EQ(WithText(pop3, &TPluginPOP3::RetrieveRaw, 2), "true Subject: two\r\n\r\nshort\r\n");
    EXPECT_TRUE(pop3.Connected());
    server.ExpectFinished();
}

// NUL bytes are part of the text handed back, in a header and in a body.
TEST(PluginPOP3, NulBytesSurviveTheHandOver) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string; without it the literal would end at "a".
    const std::string header = "Subject: a\0b\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"s;
    const std::string body = "one\0two\r\nthree\r\n"s;
    TScriptedServer server(kLogin + std::vector<TStep>{{Expect, "TOP 1 0"},
                                                       {SendRaw, "+OK\r\n" + header + ".\r\n"},
                                                       {Expect, "RETR 1"},
                                                       {SendRaw, "+OK\r\n" + body + ".\r\n"}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    // The NUL after "a" stays in place, and the header text ends with its last CRLF.
    EXPECT_EQ(WithText(pop3, &TPluginPOP3::RetrieveHeader, 1), "true " + header);
    EXPECT_EQ(Retr(pop3), "true " + body);
    server.ExpectFinished();
}

// A C plug-in that exports TextLength hands back texts with NUL bytes; without it a text
// ends at the first NUL. The text is given back to the plug-in at once either way.
namespace {
// sizeof counts the closing NUL too, so sizeof kNulText - 1 is 12: six letters, the inner NUL and
// five letters.
const char kNulText[] = "before\0after";
int gTextsOut = 0; // handed out by the plug-in, not yet given back
// Hands out a malloc'd copy that includes the closing NUL and counts it as out.
uint8_t RetrieveNulText(int32_t, char** text) {
    *text = static_cast<char*>(std::malloc(sizeof kNulText));
    std::memcpy(*text, kNulText, sizeof kNulText);
    ++gTextsOut;
    return 1;
}
// Frees the text, clears the caller's pointer and counts the text as given back.
void FreeText(char** text) {
    std::free(*text);
    *text = nullptr;
    --gTextsOut;
}
// Ignores its argument and reports the full 12 bytes, inner NUL included.
int64_t NulTextLength(const char*) {
    return sizeof kNulText - 1;
}
} // namespace

TEST(PluginPOP3, CPluginTextLengthEntryPoint) {
    for (bool exported : {true, false}) {
        SCOPED_TRACE(exported ? "TextLength exported" : "no TextLength");
        TPluginProtocol plugin;
        plugin.RetrieveRawProc = &RetrieveNulText;
        plugin.FreePCharProc = &FreeText;
        if (exported) plugin.TextLengthProc = &NulTextLength;
        // With TextLength the copy takes all 12 bytes; without it the copy stops at the first NUL,
        // leaving "before".
        const TRetrieved text = plugin.RetrieveRaw(1);
        ASSERT_TRUE(text.Given);
        EXPECT_EQ(text.Text,
                  exported ? std::string(kNulText, sizeof kNulText - 1) : std::string("before"));
        // Each pass must give back the one text it took.
        EXPECT_EQ(gTextsOut, 0);
    }
}

// An answer is bounded by time as a whole: a server that trickles bytes or lines fails it
// after about the time-out, although every single read gets something in time.
TEST(PluginPOP3, TricklingAnswerFailsAtTheTimeOut) {
    std::vector<TStep> bytes = {{Expect, "RETR 1"}, {SendRaw, "+OK\r\nSubject: a\r\n"}};
    std::vector<TStep> lines = {{Expect, "UIDL"}, {SendRaw, "+OK\r\n"}};
    // Each of the 40 steps sends something and then waits 100 ms, so no single read waits longer
    // than the 600 ms time-out.
    for (int i = 0; i < 40; ++i) {
        bytes.insert(bytes.end(), {{SendRaw, "x"}, {Pause, 100}});
        lines.insert(lines.end(), {{SendRaw, std::to_string(i + 1) + " uid\r\n"}, {Pause, 100}});
    }
    const TOperation uidl = UidlAll;
    const std::pair<std::vector<TStep>, TOperation> cases[] = {{bytes, Retr}, {lines, uidl}};
    for (const auto& [script, operation] : cases) {
        // Each case is named by its first step's text, RETR 1 or UIDL.
        SCOPED_TRACE(script.front().Text);
        TScriptedServer server(kLogin + script);
        TPluginPOP3 pop3;
        ConnectTo(pop3, server, 600);
        auto start = std::chrono::steady_clock::now();
        try {
            operation(pop3);
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& error) {
            EXPECT_NE(std::string(error.what()).find("time-out"), std::string::npos)
                << error.what();
        }
        // 40 slices of 100 ms would take 4 s; the bound ends it after about 0.6 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_FALSE(pop3.Connected());
        server.Stop();
    }
}

// A server without TOP: RETR stands in for it for the rest of the session, handing back
// what TOP would have.
TEST(PluginPOP3, RetrStandsInForARefusedTop) {
    TScriptedServer server(kLogin +
                           std::vector<TStep>{{Expect, "TOP 1 0"},
                                              {Send, "-ERR unknown command"},
                                              {Expect, "RETR 1"},
                                              {Send, "+OK\nSubject: one\n\nbody 1\n."},
                                              {Expect, "RETR 2"},
                                              {Send, "+OK\nSubject: two\n\nline 1\nline 2\n."}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    EXPECT_EQ(WithText(pop3, &TPluginPOP3::RetrieveHeader, 1), "true Subject: one\r\n");
    EXPECT_EQ(Shown(pop3.RetrieveTop(2, 1)), "true Subject: two\r\n\r\nline 1\r\n");
    server.ExpectFinished();
}

// With pipelining, the commands planned after a refused TOP go ahead again as RETR.
TEST(PluginPOP3, RefusedTopKeepsThePipelineGoingWithRetr) {
    // PlanAhead sends the three TOPs before any answer is read, and the server refuses all three
    // at once. The messages go out again as RETR, and RETR 2 and RETR 3 are both expected before
    // either answer is sent. Each header comes back as TOP would have given it.
    TScriptedServer server(std::vector<TStep>{{Send, "+OK ready"},
                                              {Expect, "CAPA"},
                                              {Send, "+OK\nPIPELINING\n."},
                                              {Expect, "USER ann"},
                                              {Send, "+OK"},
                                              {Expect, "PASS secret"},
                                              {Send, "+OK"},
                                              {Expect, "CAPA"},
                                              {Send, "+OK\nPIPELINING\n."},
                                              {Expect, "TOP 1 0"},
                                              {Expect, "TOP 2 0"},
                                              {Expect, "TOP 3 0"},
                                              {Send, "-ERR no TOP\n-ERR no TOP\n-ERR no TOP"},
                                              {Expect, "RETR 1"},
                                              {Send, "+OK\nSubject: 1\n\nbody\n."},
                                              {Expect, "RETR 2"},
                                              {Expect, "RETR 3"},
                                              {Send, "+OK\nSubject: 2\n\nbody\n."},
                                              {Send, "+OK\nSubject: 3\n\nbody\n."}});
    TPluginPOP3 pop3;
    ConnectTo(pop3, server);
    pop3.PlanAhead({"TOP 1 0", "TOP 2 0", "TOP 3 0"});
    for (int32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(WithText(pop3, &TPluginPOP3::RetrieveHeader, n),
                  "true Subject: " + std::to_string(n) + "\r\n");
    server.ExpectFinished();
}

namespace {

// dynamic_cast to a pointer gives null for an unrelated type, so this matches TKind and any type
// derived from it.
template <class TKind> bool IsKind(const ENetworkError& error) {
    return dynamic_cast<const TKind*>(&error) != nullptr;
}

// Each kind of failure arrives as its own error type, so that callers can say what to do.
TEST(PluginPOP3, FailuresComeAsTheirKind) {
    using TKindCheck = bool (*)(const ENetworkError&);
    struct TCase {
        const char* name;
        std::vector<TStep> script;
        int security;
        bool stat; // the failure comes from STAT after the login, not from the login
        TKindCheck isKind;
    };
    auto then = [](std::vector<TStep> more) {
        std::vector<TStep> script = kLogin;
        script.insert(script.end(), more.begin(), more.end());
        return script;
    };
    // Security 2 sends STLS right after the greeting, and a -ERR to it gives ENoStartTls. The 1500
    // ms pause outlasts the 500 ms time-out.
    const TCase cases[] = {
        {"login refused",
         {{Send, "+OK ready"},
          {Expect, "CAPA"},
          {Send, "-ERR"},
          {Expect, "USER ann"},
          {Send, "+OK"},
          {Expect, "PASS secret"},
          {Send, "-ERR [AUTH] wrong password"}},
         0,
         false,
         &IsKind<ELoginRefused>},
        {"greeting refused", {{Send, "-ERR too busy"}}, 0, false, &IsKind<EServerRefused>},
        {"not POP3", {{Send, "220 smtp.example ESMTP"}}, 0, false, &IsKind<EProtocolViolation>},
        {"TLS required, not offered",
         {{Send, "+OK ready"}, {Expect, "STLS"}, {Send, "-ERR"}},
         2,
         false,
         &IsKind<ENoStartTls>},
        {"command refused", then({{Expect, "STAT"}, {Send, "-ERR mailbox locked"}}), 0, true,
         &IsKind<EServerRefused>},
        {"connection lost", then({{Expect, "STAT"}, {Close}}), 0, true, &IsKind<EConnectionLost>},
        {"time-out", then({{Expect, "STAT"}, {Pause, 1500}}), 0, true, &IsKind<ETimeout>},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedServer server(c.script);
        TPluginPOP3 pop3;
        pop3.SetSecurity(c.security, "");
        try {
            pop3.Connect("127.0.0.1", server.Port(), "POP3", "ann", "secret", 500);
            if (c.stat) pop3.CheckMessages();
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& error) {
            EXPECT_TRUE(c.isKind(error)) << error.what();
        }
        // Disconnect runs after every case, a failed login included.
        pop3.Disconnect();
        server.Stop();
    }
}

} // namespace
