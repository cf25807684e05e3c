// The built-in POP3 protocol object against scripted servers: every operation's commands,
// answers and results, and how failures end a connection.
#include "core/uErrors.h"
#include "core/uPluginPOP3.h"
#include "support/TScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qm;
using namespace qm::test;

namespace {

const std::vector<TStep> kLogin = {
    {Send, "+OK ready"}, {Expect, "CAPA"},        {Send, "-ERR"},         {Expect, "USER ann"},
    {Send, "+OK"},       {Expect, "PASS secret"}, {Send, "+OK logged in"}};

void ConnectTo(TPluginPOP3& pop3, const TScriptedServer& server, int timeOutMs = 5000) {
    pop3.SetSecurity(0, "");
    pop3.Connect("127.0.0.1", server.Port(), "POP3", "ann", "secret", timeOutMs);
}

using TOperation = std::function<std::string(TPluginPOP3&)>;

// A boolean operation's result and the text it handed back.
std::string WithText(TPluginPOP3& pop3, bool (TPluginPOP3::*op)(int32_t, char*&), int32_t n) {
    TProtocolText text(pop3);
    bool ok = (pop3.*op)(n, text.Ref());
    return (ok ? "true " : "false ") + text.Str();
}

const TOperation Stat = [](TPluginPOP3& p) { return std::to_string(p.CheckMessages()); };
const TOperation List = [](TPluginPOP3& p) { return std::to_string(p.RetrieveMsgSize(1)); };
const TOperation Retr = [](TPluginPOP3& p) { return WithText(p, &TPluginPOP3::RetrieveRaw, 1); };
const TOperation Header = [](TPluginPOP3& p) {
    return WithText(p, &TPluginPOP3::RetrieveHeader, 1);
};
const TOperation Top = [](TPluginPOP3& p) {
    TProtocolText text(p);
    bool ok = p.RetrieveTop(1, 5, text.Ref());
    return (ok ? "true " : "false ") + text.Str();
};
const TOperation UidlAll = [](TPluginPOP3& p) {
    TProtocolText text(p);
    bool ok = p.UIDL(text.Ref(), -1);
    return (ok ? "true " : "false ") + text.Str();
};
const TOperation UidlTwo = [](TPluginPOP3& p) {
    TProtocolText text(p);
    bool ok = p.UIDL(text.Ref(), 2);
    return (ok ? "true " : "false ") + text.Str();
};
const TOperation Dele = [](TPluginPOP3& p) { return std::string(p.Delete(1) ? "true" : "false"); };

} // namespace

// Each operation: the command it sends, how it reads the answer, what it hands back. A
// network error shows as "error [server reply]".
TEST(PluginPOP3, OperationsMapAnswersToResults) {
    const std::string longest(16384, 'x');
    struct TCase {
        const char* Name;
        const TOperation& Run;
        std::string Command;
        std::string Answer;
        std::string Result;
        bool StaysConnected = true;
    };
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
        {"RETR refused", Retr, "RETR 1", "-ERR gone", "false "},
        {"RETR garbage", Retr, "RETR 1", "OK here it comes", "error [OK here it comes]", false},
        {"RETR longest line", Retr, "RETR 1", "+OK\n" + longest + "\n.",
         "true " + longest + "\r\n"},
        {"RETR over-long line", Retr, "RETR 1", "+OK\n" + longest + "y\n.", "error []", false},
        {"header keeps the non-empty lines", Header, "TOP 1 0",
         "+OK\nSubject: a\nX-Folded: one\n\ttwo\n\n.",
         "true Subject: a\r\nX-Folded: one\r\n\ttwo\r\n"},
        {"header unstuffs", Header, "TOP 1 0", "+OK\n..X-Odd: dotted\n.",
         "true .X-Odd: dotted\r\n"},
        {"header refused", Header, "TOP 1 0", "-ERR no such message", "error [no such message]"},
        {"TOP", Top, "TOP 1 5", "+OK\nSubject: a\n\nbody\n.", "true Subject: a\r\n\r\nbody\r\n"},
        {"TOP refused", Top, "TOP 1 5", "-ERR", "false "},
        {"UIDL of all", UidlAll, "UIDL", "+OK\n1 abc\n2 def\n.", "true 1 abc\r\n2 def\r\n"},
        {"UIDL of all refused", UidlAll, "UIDL", "-ERR not supported", "false "},
        {"UIDL of one", UidlTwo, "UIDL 2", "+OK 2 def", "true 2 def\r\n"},
        {"UIDL of one refused", UidlTwo, "UIDL 2", "-ERR no such message", "false "},
        {"DELE", Dele, "DELE 1", "+OK deleted", "true"},
        {"DELE refused", Dele, "DELE 1", "-ERR locked", "error [locked]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(kLogin + std::vector<TStep>{{Expect, c.Command}, {Send, c.Answer}});
        TPluginPOP3 pop3;
        ConnectTo(pop3, server);
        std::string result;
        try {
            result = c.Run(pop3);
        } catch (const ENetworkError& error) {
            result = "error [" + error.ServerReply + "]";
        }
        EXPECT_EQ(result, c.Result);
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
    std::string endless = "+OK\r\n";
    for (int i = 0; i < 100; ++i)
        endless += std::string(48, 'z') + "\r\n";
    struct TCase {
        const char* Name;
        std::vector<TStep> Answer;
        std::string Error;
    };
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
        TProtocolText text(pop3);
        try {
            pop3.RetrieveRaw(1, text.Ref());
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
        }
        EXPECT_FALSE(pop3.Connected());
        server.Stop();
    }
}

// Stop pressed while waiting for an answer: the pump disconnects the protocol object.
TEST(PluginPOP3, StopDuringAReadFailsTheOperation) {
    TScriptedServer server(kLogin +
                           std::vector<TStep>{{Expect, "STAT"}, {Expect, "QUIT"}, {ExpectClosed}});
    TPluginPOP3* self = nullptr;
    bool stopPressed = false;
    TPluginPOP3 pop3([&] {
        if (stopPressed && self) self->Disconnect();
    });
    self = &pop3;
    ConnectTo(pop3, server);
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
    TProtocolText first(pop3);
    ASSERT_TRUE(pop3.RetrieveRaw(1, first.Ref()));
    ASSERT_GE(counts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), static_cast<int64_t>(total));

    // The preview's Stop: the callback removes itself and disconnects mid-answer.
    pop3.SetOnWork([&](int64_t) {
        pop3.SetOnWork(nullptr);
        pop3.Disconnect();
    });
    TProtocolText second(pop3);
    EXPECT_THROW(pop3.RetrieveRaw(2, second.Ref()), ENetworkError);
    EXPECT_FALSE(pop3.Connected());
    server.ExpectFinished();
}
