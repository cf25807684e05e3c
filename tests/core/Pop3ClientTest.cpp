// The POP3 session against scripted servers: STLS and TLS per security setting, where the
// password may go, and pipelining of announced commands.
#include "core/uErrors.h"
#include "core/uPop3Client.h"
#include "support/TScriptedServer.h"
#include "support/TTestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qm;
using namespace qm::test;

namespace {

std::unique_ptr<TPop3Client> MakeClient() {
    return std::make_unique<TPop3Client>(MakeSocketTransport({}));
}

// Greeting and login on a plain connection; PIPELINING is learnt only from the second CAPA.
std::vector<TStep> PlainLogin(const std::string& capsAfterLogin) {
    return {{Send, "+OK POP3 ready"}, {Expect, "CAPA"}, {Send, "+OK\nUSER\n."},
            {Expect, "USER ann"},     {Send, "+OK"},    {Expect, "PASS secret"},
            {Send, "+OK logged in"},  {Expect, "CAPA"}, {Send, "+OK\n" + capsAfterLogin + "\n."}};
}

void ConnectAndLogin(TPop3Client& client, const TScriptedServer& server) {
    client.Connect("127.0.0.1", server.Port(), 0, "", 5000);
    client.Login("ann", "secret");
}

bool PasswordSent(const std::vector<std::string>& received) {
    for (const std::string& line : received)
        if (line.starts_with("PASS")) return true;
    return false;
}

} // namespace

class Pop3Security : public ::testing::Test {
protected:
    void SetUp() override { TrustTestCertificates(); }
    const TTestCertificates& Certs = TestCertificates();
};

TEST_F(Pop3Security, SessionOpensAsTheSecuritySettingSays) {
    const std::vector<TStep> greeting = {{Send, "+OK ready"}, {Expect, "CAPA"}};
    // With STARTTLS required, STLS comes straight after the greeting.
    const std::vector<TStep> greetingOnly = {{Send, "+OK ready"}};
    const std::vector<TStep> login = {{Expect, "USER ann"},    {Send, "+OK"},
                                      {Expect, "PASS secret"}, {Send, "+OK"},
                                      {Expect, "CAPA"},        {Send, "+OK\nUSER\n."}};
    const std::vector<TStep> loginNoCapa = {
        {Expect, "USER ann"}, {Send, "+OK"}, {Expect, "PASS secret"}, {Send, "+OK"}};
    const std::vector<TStep> offersStls = {{Send, "+OK\nSTLS\nUSER\n."}};
    const std::vector<TStep> lacksStls = {{Send, "+OK\nUSER\n."}};
    // After STLS the capabilities are asked again; without PIPELINING the login goes one
    // command at a time.
    const std::vector<TStep> startTls = {{Expect, "STLS"},
                                         {Send, "+OK begin"},
                                         {StartTls},
                                         {Expect, "CAPA"},
                                         {Send, "+OK\nUSER\n."}};
    const std::vector<TStep> closed = {{ExpectClosed}};
    struct TCase {
        const char* Name;
        int Security;
        std::vector<TStep> Script;
        const TServerCertificate& Certificate;
        std::string Pin;
        std::string Error; // empty: logged in
        bool Tls;
    };
    const TCase cases[] = {
        {"none ignores STLS", 0, greeting + offersStls + login, Certs.Localhost, "", "", false},
        {"when offered, offered", 1, greeting + offersStls + startTls + login, Certs.Localhost, "",
         "", true},
        {"when offered, not offered", 1, greeting + lacksStls + login, Certs.Localhost, "", "",
         false},
        {"when offered, CAPA refused: no CAPA after login", 1,
         greeting + std::vector<TStep>{{Send, "-ERR unknown command"}} + loginNoCapa,
         Certs.Localhost, "", "", false},
        {"when offered, STLS refused", 1,
         greeting + offersStls +
             std::vector<TStep>{{Expect, "STLS"}, {Send, "-ERR not now"}, {ExpectClosed}},
         Certs.Localhost, "", "the server refused STLS: not now", false},
        {"required, offered", 2, greetingOnly + startTls + login, Certs.Localhost, "", "", true},
        {"required, not offered", 2,
         greetingOnly + std::vector<TStep>{{Expect, "STLS"}, {Send, "-ERR unknown command"}} +
             closed,
         Certs.Localhost, "",
         "the server does not offer STARTTLS, and the account requires it: the password was "
         "not sent",
         false},
        {"required, refused without a reason", 2,
         greetingOnly + std::vector<TStep>{{Expect, "STLS"}, {Send, "-ERR"}} + closed,
         Certs.Localhost, "",
         "the server does not offer STARTTLS, and the account requires it: the password was "
         "not sent",
         false},
        {"required, certificate of another host", 2,
         greetingOnly +
             std::vector<TStep>{{Expect, "STLS"}, {Send, "+OK begin"}, {StartTlsRefused}},
         Certs.WrongHost, "", "certificate does not match host localhost", false},
        {"implicit", 3, std::vector<TStep>{{StartTls}} + greeting + lacksStls + login,
         Certs.Localhost, "", "", true},
        {"implicit, untrusted certificate",
         3,
         {{StartTlsRefused}},
         Certs.SelfSigned,
         "",
         "certificate for localhost is not trusted: self-signed certificate",
         false},
        {"implicit, untrusted but pinned certificate", 3,
         std::vector<TStep>{{StartTls}} + greeting + lacksStls + login, Certs.SelfSigned,
         Certs.SelfSignedFingerprint, "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Script, c.Certificate);
        auto client = MakeClient();
        std::string error;
        try {
            client->Connect("localhost", server.Port(), c.Security, c.Pin, 5000);
            client->Login("ann", "secret");
        } catch (const ENetworkError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(client->Connected(), c.Error.empty());
        if (c.Error.empty()) {
            EXPECT_EQ(client->IsTls(), c.Tls);
        }
        server.ExpectFinished();
        if (!c.Error.empty()) {
            EXPECT_FALSE(PasswordSent(server.Received()));
        }
    }
}

// Over TLS, with PIPELINING among the capabilities asked after STLS, USER, PASS, CAPA and
// STAT go out before any answer is read: each script expects all four before it answers.
// The results are those of a login one command at a time, and the answer to STAT serves the
// first STAT asked, unless another command came first.
TEST_F(Pop3Security, LoginIsPipelinedOverTlsWhenOffered) {
    auto overTls = [](const std::string& caps) {
        return std::vector<TStep>{{Send, "+OK ready"}, {Expect, "STLS"},
                                  {Send, "+OK begin"}, {StartTls},
                                  {Expect, "CAPA"},    {Send, "+OK\n" + caps + "\n."}};
    };
    const std::vector<TStep> batch = {
        {Expect, "USER ann"}, {Expect, "PASS secret"}, {Expect, "CAPA"}, {Expect, "STAT"}};
    const std::vector<TStep> quit = {{Expect, "QUIT"}, {Send, "+OK bye"}};
    struct TCase {
        const char* Name;
        std::vector<TStep> Script;
        std::string Error;                 // empty: logged in
        std::vector<std::string> Commands; // after the login (or its refusal)
        std::vector<std::string> Answers;  // their answers' text
        std::string Capability;            // one the session has afterwards
    };
    const TCase cases[] = {
        {"accepted; STAT answered from the login",
         overTls("PIPELINING\nUSER") + batch +
             std::vector<TStep>{{Send, "+OK\n+OK logged in\n+OK\nPIPELINING\nTOP\n.\n+OK 2 320"},
                                {Expect, "STAT"},
                                {Send, "+OK 3 400"}} +
             quit,
         "",
         {"STAT", "STAT", "QUIT"},
         {"2 320", "3 400", "bye"},
         "TOP"},
        {"accepted; another command before STAT sends STAT",
         overTls("PIPELINING") + batch +
             std::vector<TStep>{{Send, "+OK\n+OK\n+OK\nPIPELINING\n.\n+OK 2 320"},
                                {Expect, "UIDL 1"},
                                {Send, "+OK 1 a"},
                                {Expect, "STAT"},
                                {Send, "+OK 1 100"}},
         "",
         {"UIDL 1", "STAT"},
         {"1 a", "1 100"},
         "PIPELINING"},
        {"USER refused; the answers after it are read",
         overTls("PIPELINING") + batch +
             std::vector<TStep>{{Send, "-ERR no such user\n-ERR no USER\n+OK\nUSER\n.\n-ERR"}} +
             quit,
         "the server refused USER: no such user",
         {"QUIT"},
         {"bye"},
         "PIPELINING"},
        {"USER refused, then the server hangs up",
         overTls("PIPELINING") + batch + std::vector<TStep>{{Send, "-ERR go away"}, {Close}},
         "the server refused USER: go away",
         {},
         {},
         ""},
        {"PASS refused",
         overTls("PIPELINING") + batch +
             std::vector<TStep>{
                 {Send, "+OK\n-ERR [AUTH] Authentication failed.\n+OK\nUSER\n.\n-ERR not yet"}} +
             quit,
         "the server refused PASS: [AUTH] Authentication failed.",
         {"QUIT"},
         {"bye"},
         ""},
        {"PASS refused, then the server hangs up",
         overTls("PIPELINING") + batch +
             std::vector<TStep>{{Send, "+OK\n-ERR [AUTH] Authentication failed."}, {Close}},
         "the server refused PASS: [AUTH] Authentication failed.",
         {},
         {},
         ""},
        {"no PIPELINING after STLS: one command at a time",
         overTls("USER") + std::vector<TStep>{{Expect, "USER ann"},
                                              {Send, "+OK"},
                                              {Expect, "PASS secret"},
                                              {Send, "+OK"},
                                              {Expect, "CAPA"},
                                              {Send, "+OK\nPIPELINING\n."},
                                              {Expect, "STAT"},
                                              {Send, "+OK 0 0"}},
         "",
         {"STAT"},
         {"0 0"},
         "PIPELINING"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Script, Certs.Localhost);
        auto client = MakeClient();
        client->Connect("localhost", server.Port(), 2, "", 2000);
        std::string error;
        std::string serverReply;
        try {
            client->Login("ann", "secret");
        } catch (const ELoginRefused& e) {
            error = e.what();
            serverReply = e.ServerReply;
        }
        EXPECT_EQ(error, c.Error);
        if (!c.Error.empty()) {
            EXPECT_NE(serverReply, "");
            EXPECT_NE(c.Error.find(serverReply), std::string::npos);
        }
        for (size_t i = 0; i < c.Commands.size(); ++i)
            EXPECT_EQ(client->Execute(c.Commands[i]).Text, c.Answers[i]) << c.Commands[i];
        if (!c.Capability.empty()) {
            EXPECT_TRUE(client->HasCapability(c.Capability));
        }
        client->Close();
        server.ExpectFinished();
    }
}

// A server that accepts the connection and says nothing costs the greeting's bound, not the
// whole time-out; TLS from the start is bounded the same way. The first case shortens the
// bound so that it waits half a second, not 15 s; the second keeps the real bound and fails
// at its shorter time-out.
TEST(Pop3Session, SilentServerFailsAtTheGreetingBound) {
    struct TCase {
        int Security;
        int BoundMs; // 0: the real bound
        int TimeOutMs;
        std::string Error;
        bool NoGreeting;
    };
    const TCase cases[] = {
        {0, 500, 60000, "the server 127.0.0.1 sent no greeting within 1 s: is this a TLS port?",
         true},
        {3, 0, 1500, "the server 127.0.0.1 did not answer the TLS handshake within 2 s", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Security);
        TScriptedServer server{{Pause, 30000}};
        auto client = MakeClient();
        if (c.BoundMs > 0) client->SetGreetingBound(c.BoundMs);
        const auto start = std::chrono::steady_clock::now();
        try {
            client->Connect("127.0.0.1", server.Port(), c.Security, "", c.TimeOutMs);
            ADD_FAILURE() << "connected";
        } catch (const ETimeout& error) {
            EXPECT_EQ(error.what(), c.Error);
            EXPECT_EQ(dynamic_cast<const ENoGreeting*>(&error) != nullptr, c.NoGreeting);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(client->Connected());
        server.Stop();
    }
}

TEST(Pop3Session, LineBreakInACommandIsRefusedBeforeSending) {
    TScriptedServer server = {{Send, "+OK ready"}, {Expect, "CAPA"}, {Send, "-ERR"}};
    auto client = MakeClient();
    client->Connect("127.0.0.1", server.Port(), 0, "", 5000);
    EXPECT_THROW(client->Login("ann\r\nDELE 1", "secret"), ENetworkError);
    server.ExpectFinished(); // neither USER nor DELE reached the server
}

namespace {

const std::vector<std::string> kPlan = {"LIST 1", "TOP 1 0", "LIST 2", "TOP 2 0"};
// The answers to kPlan, as the server sends them.
const std::vector<std::vector<TStep>> kPlanAnswers = {
    {{Expect, "LIST 1"}, {Send, "+OK 1 120"}},
    {{Expect, "TOP 1 0"}, {Send, "+OK\nSubject: one\n..hidden dot\n\n."}},
    {{Expect, "LIST 2"}, {Send, "+OK 2 340"}},
    {{Expect, "TOP 2 0"}, {Send, "-ERR no such message"}},
};

std::string Describe(const TPop3Reply& reply) {
    std::string text = (reply.Positive ? "+ " : "- ") + reply.Text;
    for (const std::string& line : reply.Lines())
        text += "|" + line;
    return text;
}

const std::vector<std::string> kPlanResults = {"+ 1 120", "+ |Subject: one|.hidden dot|", "+ 2 340",
                                               "- no such message"};

} // namespace

// Sent ahead or not, the commands on the wire and every result are the same; only whether
// the later commands arrive before the first answer differs.
TEST(Pop3Pipelining, PlannedCommandsGoOutAheadOnlyWhenAllowed) {
    struct TCase {
        const char* Name;
        std::string Caps;
        bool Enabled;
        int Ahead;
    };
    const TCase cases[] = {
        {"offered and enabled", "USER\nPIPELINING", true, 3},
        {"not offered", "USER", true, 0},
        {"switched off", "USER\nPIPELINING", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TStep> script = PlainLogin(c.Caps) + std::vector<TStep>{kPlanAnswers[0][0]};
        script.emplace_back(ExpectAhead, c.Ahead);
        script.push_back(kPlanAnswers[0][1]);
        for (size_t i = 1; i < kPlanAnswers.size(); ++i)
            script = script + kPlanAnswers[i];
        TScriptedServer server(script);
        auto client = MakeClient();
        client->SetPipelining(c.Enabled);
        ConnectAndLogin(*client, server);
        client->PlanAhead(kPlan);
        std::vector<std::string> results;
        for (const std::string& command : kPlan)
            results.push_back(Describe(client->Execute(command)));
        EXPECT_EQ(results, kPlanResults);
        server.ExpectFinished();
    }
}

// The window fills at once and is topped up, in one write, once it is half empty: not by one
// command per answer read.
TEST(Pop3Pipelining, WindowSlidesOverALongPlan) {
    const int window = static_cast<int>(TPop3Client::kPipelineWindow);
    const int refill = window / 2;
    const int count = 2 * window;
    std::vector<std::string> plan;
    std::vector<TStep> script = PlainLogin("PIPELINING");
    for (int n = 1; n <= count; ++n) {
        plan.push_back("LIST " + std::to_string(n));
        script.emplace_back(Expect, plan.back());
        if (n == 1) script.emplace_back(ExpectAhead, window);          // full
        if (n == 2) script.emplace_back(ExpectAhead, window - 1);      // not per answer
        if (n == refill + 1) script.emplace_back(ExpectAhead, refill); // half: not yet
        if (n == refill + 2) script.emplace_back(ExpectAhead, window); // topped up again
        script.emplace_back(Send, "+OK " + std::to_string(n) + " " + std::to_string(n * 10));
    }
    TScriptedServer server(script);
    auto client = MakeClient();
    ConnectAndLogin(*client, server);
    client->PlanAhead(plan);
    for (int n = 1; n <= count; ++n)
        ASSERT_EQ(client->Execute(plan[n - 1]).Text,
                  std::to_string(n) + " " + std::to_string(n * 10));
    server.ExpectFinished();
}

// A command other than the planned one reads past the answers in flight, multi-line ones
// included, and the rest of the plan is dropped.
TEST(Pop3Pipelining, LeavingThePlanDrainsTheAnswersInFlight) {
    std::vector<TStep> script =
        PlainLogin("PIPELINING") +
        std::vector<TStep>{
            {Expect, "LIST 1"},
            {ExpectAhead, 4},
            {Send, "+OK 1 120"},
            {Send, "-ERR no such message"}, // TOP 1 0: negative, so no lines follow
            {Send, "+OK 2 340"},
            {Send, "+OK\nSubject: two\n..\n+OK looks like an answer\n-ERR so does this\n."},
            {Send, "+OK 2 uid-two"},
            {Expect, "TOP 1 0"},
            {Expect, "LIST 2"},
            {Expect, "TOP 2 0"},
            {Expect, "UIDL 2"},
            {Expect, "RETR 1"},
            {ExpectAhead, 0},
            {Send, "+OK\nSubject: one\n\nbody\n."},
            {Expect, "DELE 1"},
            {ExpectAhead, 0},
            {Send, "+OK deleted"},
        };
    TScriptedServer server(script);
    auto client = MakeClient();
    ConnectAndLogin(*client, server);
    client->PlanAhead({"LIST 1", "TOP 1 0", "LIST 2", "TOP 2 0", "UIDL 2"});
    EXPECT_EQ(Describe(client->Execute("LIST 1")), "+ 1 120");
    EXPECT_EQ(Describe(client->Execute("RETR 1")), "+ |Subject: one||body");
    EXPECT_EQ(Describe(client->Execute("DELE 1")), "+ deleted");
    server.ExpectFinished();
}

TEST(Pop3Pipelining, PlanEndsAtTheFirstCommandThatChangesState) {
    std::vector<TStep> script =
        PlainLogin("PIPELINING") + std::vector<TStep>{
                                       {Expect, "LIST 1"}, {ExpectAhead, 0}, {Send, "+OK 1 120"},
                                       {Expect, "DELE 1"}, {ExpectAhead, 0}, {Send, "+OK"},
                                   };
    TScriptedServer server(script);
    auto client = MakeClient();
    ConnectAndLogin(*client, server);
    client->PlanAhead({"LIST 1", "DELE 1", "LIST 2"});
    client->Execute("LIST 1");
    client->Execute("DELE 1");
    server.ExpectFinished();
}

// Nothing of a plan survives the end of its connection.
TEST(Pop3Pipelining, DisconnectDropsThePlan) {
    std::vector<TStep> script =
        PlainLogin("PIPELINING") +
        std::vector<TStep>{{Expect, "LIST 1"},  {ExpectAhead, 3},   {Send, "+OK 1 120"},
                           {Expect, "TOP 1 0"}, {Expect, "LIST 2"}, {Expect, "TOP 2 0"},
                           {Expect, "QUIT"},    {ExpectClosed},     {Accept}} +
        PlainLogin("PIPELINING") +
        std::vector<TStep>{{Expect, "LIST 2"}, {ExpectAhead, 0}, {Send, "+OK 2 340"}};
    TScriptedServer server(script);
    auto client = MakeClient();
    ConnectAndLogin(*client, server);
    client->PlanAhead(kPlan);
    client->Execute("LIST 1");
    client->Disconnect();
    EXPECT_FALSE(client->Connected());
    ConnectAndLogin(*client, server);
    EXPECT_EQ(Describe(client->Execute("LIST 2")), "+ 2 340");
    server.ExpectFinished();
}

// A server may write all the answers it owes before it reads further commands. A full
// window of commands is more than the socket buffers hold, and so are the answers to what
// the server has read: the client must go on reading while the rest of its commands wait to
// be sent, or both sides wait for ever. Over TLS a write that has to wait is finished later
// from the queue, between reads.
TEST(Pop3Pipelining, ServerThatAnswersBeforeReadingDoesNotStallAFullWindow) {
    TrustTestCertificates();
    const int count = static_cast<int>(TPop3Client::kPipelineWindow);
    const int block = 1024; // commands the server reads before it answers them all
    const std::string header = "Subject: " + std::string(200, 'x');
    std::vector<std::string> plan;
    std::vector<TStep> answering;
    std::string answers;
    for (int n = 1; n <= count; ++n) {
        // Long numbers make long commands: the window is far more than the buffers hold.
        plan.push_back("TOP " + std::to_string(1000000000 + n) + " 1000000000");
        answering.emplace_back(Expect, plan.back());
        answers += (answers.empty() ? "" : "\n") + std::string("+OK\n") + header + "\n.";
        if (n % block == 0 || n == count) {
            answering.emplace_back(Send, std::move(answers));
            answers.clear();
        }
    }
    const std::vector<TStep> overTls = {{Send, "+OK ready"},     {Expect, "CAPA"},
                                        {Send, "+OK\nSTLS\n."},  {Expect, "STLS"},
                                        {Send, "+OK begin"},     {StartTls},
                                        {Expect, "CAPA"},        {Send, "+OK\nUSER\n."},
                                        {Expect, "USER ann"},    {Send, "+OK"},
                                        {Expect, "PASS secret"}, {Send, "+OK"},
                                        {Expect, "CAPA"},        {Send, "+OK\nPIPELINING\n."}};
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        TScriptedServer server((tls ? overTls : PlainLogin("PIPELINING")) + answering,
                               TestCertificates().Localhost);
        server.LimitSocketBuffers(4096);
        auto client = MakeClient();
        client->Connect("localhost", server.Port(), tls ? 1 : 0, "", 5000);
        client->Login("ann", "secret");
        ASSERT_EQ(client->IsTls(), tls);
        client->PlanAhead(plan);
        for (int n = 1; n <= count; ++n) {
            const TPop3Reply reply = client->Execute(plan[n - 1]);
            ASSERT_TRUE(reply.Positive) << n;
            ASSERT_EQ(reply.Body, header + "\r\n") << n;
        }
        server.ExpectFinished();
    }
}
