// The socket transport against a loopback server: line reading, limits, time-outs, the
// pump closing the stream mid-wait, and certificate checks.
#include "core/uErrors.h"
#include "core/uTls.h"
#include "core/uTransport.h"
#include "support/TScriptedServer.h"
#include "support/TTestCertificates.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace qm;
using namespace qm::test;

namespace {

// Runs body and returns the message of the ENetworkError it throws ("" when none).
template <class F> std::string NetworkErrorOf(F body) {
    // Only ENetworkError is caught; any other exception leaves this helper. An error whose message
    // is empty cannot be told apart from no error.
    try {
        body();
    } catch (const ENetworkError& error) {
        return error.what();
    }
    return "";
}

std::unique_ptr<TTransport> ConnectTo(const TScriptedServer& server,
                                      const std::string& host = "127.0.0.1",
                                      TPumpEvents pump = {}) {
    auto transport = MakeSocketTransport(std::move(pump));
    // The read time-out is set before connecting; a test may lower it afterwards.
    transport->SetReadTimeout(5000);
    transport->Connect(host, server.Port(), 5000);
    return transport;
}

} // namespace

// A line reader that only works when lines arrive whole is caught by cutting the stream.
TEST(SocketTransport, LinesSplitAtAnyByteReadTheSame) {
    const std::string stream = "+OK one\r\n\r\nbare LF\nend\r\n";
    const std::vector<std::string> lines = {"+OK one", "", "bare LF", "end"};
    std::vector<TStep> steps;
    // Each round sends the stream in two pieces with a short pause between them. The cut runs from
    // 0 to the full size, so both the empty first piece and the empty second piece occur.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        steps.emplace_back(SendRaw, stream.substr(0, cut));
        steps.emplace_back(Pause, 3);
        steps.emplace_back(SendRaw, stream.substr(cut));
    }
    TScriptedServer server(steps);
    auto transport = ConnectTo(server);
    for (size_t cut = 0; cut <= stream.size(); ++cut)
        for (const std::string& line : lines)
            ASSERT_EQ(transport->ReadLine(100), line) << "cut at " << cut;
    // Line ends count as read bytes: the stream is 24 bytes and is sent in 25 rounds, which gives
    // 600.
    EXPECT_EQ(transport->BytesRead(), static_cast<int64_t>(stream.size() * (stream.size() + 1)));
    server.ExpectFinished();
}

TEST(SocketTransport, LineLengthLimit) {
    struct TCase {
        std::string Line;
        bool Fits;
    };
    const TCase cases[] = {
        {std::string(64, 'x') + "\r\n", true},  {std::string(64, 'x') + "\n", true},
        {std::string(65, 'x') + "\r\n", false}, {std::string(65, 'x') + "\n", false},
        {std::string(1000, 'x'), false}, // no line end at all
    };
    for (const TCase& c : cases) {
        // The "next" line shows whether the stream still reads on after a line that fitted.
        TScriptedServer server{{SendRaw, c.Line + "next\r\n"}};
        auto transport = ConnectTo(server);
        std::string error = NetworkErrorOf([&] { transport->ReadLine(64); });
        if (c.Fits) {
            EXPECT_EQ(error, "") << c.Line.size();
            EXPECT_EQ(transport->ReadLine(64), "next");
        } else {
            EXPECT_NE(error.find("longer than 64"), std::string::npos) << error;
            // The stream is out of step after an over-long line: it cannot be read on.
            EXPECT_FALSE(transport->IsOpen());
            EXPECT_THROW(transport->ReadLine(64), ENetworkError);
        }
        // Stop, not ExpectFinished, because after a refused line the rest of the stream is never
        // read.
        server.Stop();
    }
}

TEST(SocketTransport, ConnectTriesEveryAddressOfTheName) {
    // "localhost" may give ::1 first; the server listens on 127.0.0.1 only.
    TScriptedServer server{{Send, "+OK"}, {Expect, "hello"}};
    auto transport = ConnectTo(server, "localhost");
    EXPECT_EQ(transport->ReadLine(100), "+OK");
    transport->Write("hello\r\n");
    server.ExpectFinished();
}

TEST(SocketTransport, RefusedConnectionIsANetworkError) {
    // Binding to port 0 lets the system choose a free loopback port. Without listen() the port
    // accepts nothing, and closing the socket frees it for the refused connect below.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe); // nothing listens on that port now
    auto transport = MakeSocketTransport({});
    std::string error =
        NetworkErrorOf([&] { transport->Connect("127.0.0.1", ntohs(address.sin_port), 2000); });
    EXPECT_NE(error.find("cannot connect to 127.0.0.1"), std::string::npos) << error;
    EXPECT_FALSE(transport->IsOpen());
}

TEST(SocketTransport, SilentServerTimesOutAndPumpRunsMeanwhile) {
    TScriptedServer server{{Pause, 1000}};
    int pumped = 0;
    auto transport = ConnectTo(server, "127.0.0.1", [&] { ++pumped; });
    // This replaces the 5000 set by ConnectTo. The server stays silent for 1000, so a wait under
    // 900 shows that the time-out ended the read.
    transport->SetReadTimeout(200);
    auto start = std::chrono::steady_clock::now();
    std::string error = NetworkErrorOf([&] { transport->ReadLine(100); });
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.find("time-out"), std::string::npos) << error;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(900));
    EXPECT_GE(pumped, 2); // the wait is cut into slices with events run between them
    server.Stop();
}

// Stop pressed while a read waits: the pump closes the very transport that waits.
TEST(SocketTransport, PumpClosingTheTransportEndsTheRead) {
    TScriptedServer server{{Pause, 2000}};
    // The transport does not exist yet when the pump is made, so the pointer is filled in
    // afterwards; the null check covers any pump call made while connecting.
    TTransport* self = nullptr;
    auto transport = ConnectTo(server, "127.0.0.1", [&] {
        if (self) self->Close();
    });
    self = transport.get();
    std::string error = NetworkErrorOf([&] { transport->ReadLine(100); });
    EXPECT_NE(error.find("closed by user"), std::string::npos) << error;
    EXPECT_FALSE(transport->IsOpen());
    server.Stop();
}

TEST(SocketTransport, ServerClosingMidLineIsANetworkError) {
    // The server sends a partial line and then closes; this error must differ from a time-out.
    TScriptedServer server{{SendRaw, "+OK half a li"}, {Close}};
    auto transport = ConnectTo(server);
    std::string error = NetworkErrorOf([&] { transport->ReadLine(100); });
    EXPECT_NE(error.find("closed the connection"), std::string::npos) << error;
    server.ExpectFinished();
}

class SocketTransportTls : public ::testing::Test {
protected:
    // Runs before each test, so every client in the fixture trusts the test authority.
    void SetUp() override { TrustTestCertificates(); }
    const TTestCertificates& Certs = TestCertificates();
};

TEST_F(SocketTransportTls, CertificateChecks) {
    struct TCase {
        const char* Name;
        const TServerCertificate& Certificate;
        std::string Host;
        std::string Pin;
        std::string Error; // empty: accepted
    };
    // The same fingerprint without colons and in lower case, for example "AB:CD" becomes "abcd";
    // it is accepted because pins are compared in normalised form.
    std::string selfPinPlain;
    for (char c : Certs.SelfSignedFingerprint)
        if (c != ':') selfPinPlain += static_cast<char>(std::tolower(c));
    const TCase cases[] = {
        {"trusted name", Certs.Localhost, "localhost", "", ""},
        {"trusted address", Certs.Localhost, "127.0.0.1", "", ""},
        {"other host's name", Certs.WrongHost, "localhost", "",
         "certificate does not match host localhost"},
        {"other host's address", Certs.WrongHost, "127.0.0.1", "",
         "certificate does not match host 127.0.0.1"},
        {"untrusted", Certs.SelfSigned, "localhost", "",
         "certificate for localhost is not trusted: self-signed certificate"},
        {"untrusted, pinned", Certs.SelfSigned, "localhost", Certs.SelfSignedFingerprint, ""},
        {"untrusted, pin in another form", Certs.SelfSigned, "localhost", selfPinPlain, ""},
        {"untrusted, another pin", Certs.SelfSigned, "localhost", Certs.LocalhostFingerprint,
         "certificate for localhost is not trusted: self-signed certificate"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool accepted = c.Error.empty();
        std::vector<TStep> steps = {{Send, "+OK begin TLS"}};
        // When the certificate is accepted, the server goes on inside TLS. When it is refused, the
        // server only expects the handshake to fail.
        if (accepted) {
            steps.insert(steps.end(), {{StartTls}, {Send, "+OK secret"}, {Expect, "PASS x"}});
        } else {
            steps.emplace_back(StartTlsRefused);
        }
        TScriptedServer server(steps, c.Certificate);
        auto transport = ConnectTo(server, c.Host);
        ASSERT_EQ(transport->ReadLine(100), "+OK begin TLS");
        // An empty pin leaves the decision to the trusted certificates alone.
        std::string error = NetworkErrorOf([&] { transport->StartTls(c.Host, c.Pin); });
        EXPECT_EQ(error, c.Error);
        if (accepted) {
            EXPECT_TRUE(transport->IsTls());
            EXPECT_EQ(transport->ReadLine(100), "+OK secret");
            transport->Write("PASS x\r\n");
        } else {
            // Never a quiet fallback to plain text: the stream is gone.
            EXPECT_FALSE(transport->IsOpen());
            EXPECT_THROW(transport->Write("PASS x\r\n"), ENetworkError);
        }
        server.ExpectFinished();
    }
}

// The refusal carries what the user needs to pin the certificate.
TEST_F(SocketTransportTls, RefusedCertificateCarriesItsFingerprint) {
    for (const std::string& host : {std::string("localhost"), std::string("127.0.0.1")}) {
        SCOPED_TRACE(host);
        TScriptedServer server({{StartTlsRefused}}, Certs.SelfSigned);
        auto transport = ConnectTo(server, host);
        try {
            // The pin given belongs to another certificate. The refusal must report the
            // certificate actually presented, so the user can pin that one.
            transport->StartTls(host, Certs.LocalhostFingerprint);
            ADD_FAILURE() << "accepted";
        } catch (const ECertificateRefused& error) {
            EXPECT_EQ(error.Fingerprint, NormalizeCertPin(Certs.SelfSignedFingerprint));
        }
        server.ExpectFinished();
    }
}

// TLS from the start on a plain port: the server's greeting is no TLS record.
TEST_F(SocketTransportTls, PlainTextAnswerToTlsIsNamed) {
    // The server has no certificate. The pause keeps the connection open, so the greeting arrives
    // as the answer to the handshake and not as a closed connection.
    TScriptedServer server({{Send, "+OK POP3 ready"}, {Pause, 300}});
    auto transport = ConnectTo(server, "localhost");
    try {
        transport->StartTls("localhost", "");
        ADD_FAILURE() << "TLS started";
    } catch (const EPlainTextAnswer& error) {
        EXPECT_NE(std::string(error.what()).find("is this a plain port?"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(transport->IsOpen());
    server.Stop();
}

// Bytes that arrive before the handshake would later pass as protected: refuse them.
TEST_F(SocketTransportTls, DataBeforeHandshakeIsRefused) {
    // Both lines come in one write, so the second is still buffered in plain text when StartTls is
    // called.
    TScriptedServer server({{SendRaw, "+OK go ahead\r\n+OK injected\r\n"}}, Certs.Localhost);
    auto transport = ConnectTo(server, "localhost");
    ASSERT_EQ(transport->ReadLine(100), "+OK go ahead");
    std::string error = NetworkErrorOf([&] { transport->StartTls("localhost", ""); });
    EXPECT_NE(error.find("before TLS started"), std::string::npos) << error;
    EXPECT_FALSE(transport->IsOpen());
    server.ExpectFinished();
}

// Decrypted data may wait inside OpenSSL where poll() cannot see it.
TEST_F(SocketTransportTls, LargeTransferThroughTls) {
    // About half a megabyte arrives as 20000 short lines, so many reads find their line already
    // decrypted and waiting. The 300000-byte upload then tests a single large write through TLS.
    std::string block;
    for (int i = 0; i < 20000; ++i)
        block += "line " + std::to_string(i) + " of the message\r\n";
    std::string upload(300000, 'u');
    TScriptedServer server({{StartTls}, {SendRaw, block}, {Expect, upload}}, Certs.Localhost);
    auto transport = ConnectTo(server, "localhost");
    transport->StartTls("localhost", "");
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(transport->ReadLine(100), "line " + std::to_string(i) + " of the message");
    transport->Write(upload + "\r\n");
    server.ExpectFinished();
}
