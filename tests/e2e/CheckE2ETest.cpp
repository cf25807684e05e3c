// Checks against a real Dovecot: plain, STARTTLS and implicit TLS, certificate refusal,
// quick checks that fetch only what is new, and the command-line program's output.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"

#include "support/TCliRunner.h"
#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qm {
namespace {

// Builds a raw message with CRLF line ends. The From header, the subject and the Message-ID local
// part vary per call, and extra headers go in just before the blank line. The body has a line that
// begins with a dot, which POP3 sends byte-stuffed, so the client has to undo the stuffing.
std::string Message(const std::string& from, const std::string& subject, const std::string& id,
                    const std::string& extra = {}) {
    return "From: " + from + "\r\nTo: Ann <ann@localhost>\r\nSubject: " + subject +
           "\r\nDate: Wed, 16 Dec 2026 09:30:00 +0100\r\nMessage-ID: <" + id + "@example.com>\r\n" +
           extra + "\r\nHello Ann.\r\n..a line that starts with a dot\r\n";
}

class RealServer : public test::TSandboxTest {
protected:
    // If the sandbox is unavailable the base class marks the test skipped, and the early return
    // leaves engine null; every test body relies on that skip and touches engine only when it ran.
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        // One temporary folder serves as both entries of TFolders, so everything the engine writes
        // lands in a place the fixture removes.
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Filter.Lists.AllowList = {"*@localhost"}; // these checks are about the server
    }
    // The security value follows kSecurityCases: 0 plain, 1 STARTTLS when offered, 2 STARTTLS
    // required, 3 implicit TLS. The password comes from the sandbox, so only the "wrong password"
    // tests overwrite it afterwards.
    TAccountId AddAnn(const std::string& server, int port, int security) {
        TAccountItem& account = AddNewAccount(engine->Config);
        account.Name = "Ann";
        account.Server = server;
        account.Port = port;
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
        account.Security = security;
        BindProtocol(engine->Config, account);
        return account.Id;
    }
    // Subjects in the order the account's mail list holds them, so comparisons also check the
    // order.
    std::vector<std::string> Subjects(TAccountId id) {
        std::vector<std::string> subjects;
        for (const TMailItem& item : engine->Config.Account(id).Mail)
            subjects.push_back(item.Subject);
        return subjects;
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
};

// One row per connection mode. implicitTlsPort picks the POP3S port rather than the plain POP3
// port, because implicit TLS starts the handshake before any greeting.
struct TSecurityCase {
    const char* name;
    int security;
    bool implicitTlsPort;
};
const TSecurityCase kSecurityCases[] = {{"Plain", 0, false},
                                        {"StartTlsWhenOffered", 1, false},
                                        {"StartTlsRequired", 2, false},
                                        {"ImplicitTls", 3, true}};

class Security : public RealServer, public ::testing::WithParamInterface<TSecurityCase> {};

TEST_P(Security, ChecksTheMailbox) {
    // The subject is an RFC 2047 encoded word in ISO-8859-1; the check must decode it and store
    // the text as UTF-8 (see the expected bytes below).
    sandbox->Deliver("ann", Message("Bob <bob@localhost>", "=?ISO-8859-1?Q?Gr=FC=DFe?=", "m1"));
    // Carries an X-Priority header, which the listing must turn into its own priority value.
    sandbox->Deliver("ann", Message("carol@localhost", "second", "m2", "X-Priority: 1\r\n"));
    const TAccountId id =
        AddAnn("localhost", GetParam().implicitTlsPort ? sandbox->Pop3sPort() : sandbox->Pop3Port(),
               GetParam().security);
    // On failure the account's status text is printed, which names the reason the server or TLS
    // layer gave.
    ASSERT_EQ(CheckAccount(*engine, id, true), CheckedHolding(2))
        << engine->Config.Account(id).Status;
    const TMailItems& mail = engine->Config.Account(id).Mail;
    EXPECT_EQ(mail.Items(0).From, "Bob");
    EXPECT_EQ(mail.Items(0).FromAddress, "bob@localhost");
    // The literal is split because "\x9F" followed directly by "e" would be read as one hex
    // escape, "e" being a hex digit.
    EXPECT_EQ(mail.Items(0).Subject, "Gr\xC3\xBC\xC3\x9F"
                                     "e");
    EXPECT_EQ(mail.Items(0).To, "Ann <ann@localhost>");
    EXPECT_FALSE(mail.Items(0).UID.empty());
    EXPECT_EQ(mail.Items(1).From, "carol@localhost");
    // X-Priority 1 is expected to become Priority 0; the JSON test below expects 2 for a message
    // with no such header.
    EXPECT_EQ(mail.Items(1).Priority, 0);
    EXPECT_FALSE(engine->Config.Account(id).HasError);
    // A clean check raises no connection dialog on the recording host; the wrong-password test
    // expects exactly one.
    EXPECT_EQ(host.ConnectionErrorDialogs, 0);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, Security, ::testing::ValuesIn(kSecurityCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RealServer, CertificateForAnotherHostIsRefused) {
    sandbox->Deliver("ann", Message("bob@localhost", "hello", "m1"));
    // The certificate names localhost only; connecting by address must not accept it.
    const TAccountId id = AddAnn("127.0.0.1", sandbox->Pop3sPort(), 3);
    EXPECT_EQ(CheckAccount(*engine, id, true), kCheckFailed);
    EXPECT_TRUE(engine->Config.Account(id).HasError);
    // The status text must name the host that was dialled, so the user can see which name failed
    // verification.
    EXPECT_NE(engine->Config.Account(id).Status.find("127.0.0.1"), std::string::npos)
        << engine->Config.Account(id).Status;
    EXPECT_EQ(engine->Config.Account(id).Mail.Count(), 0u);
    // The refused check neither listed nor removed the message: it is still on the server.
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
}

TEST_F(RealServer, UntrustedCertificateIsRefusedWithoutFallingBackToPlainText) {
    test::TTempFolder other;
    other.Write("empty.pem", "");
    // SSL_CERT_FILE now points at an empty file, so OpenSSL's default store trusts no certificate
    // authority. With security 1 (STARTTLS when offered) the check must fail on verification and
    // must not go on without TLS.
    setenv("SSL_CERT_FILE", other.File("empty.pem").c_str(), 1);
    const TAccountId id = AddAnn("localhost", sandbox->Pop3Port(), 1);
    EXPECT_EQ(CheckAccount(*engine, id, true), kCheckFailed);
    EXPECT_NE(engine->Config.Account(id).Status.find("not trusted"), std::string::npos)
        << engine->Config.Account(id).Status;
}

TEST_F(RealServer, QuickCheckFetchesOnlyWhatChanged) {
    sandbox->Deliver("ann", Message("bob@localhost", "one", "m1"));
    sandbox->Deliver("ann", Message("bob@localhost", "two", "m2"));
    const TAccountId id = AddAnn("localhost", sandbox->Pop3Port(), 2);
    // The first check lists both messages; the UID of "one" is kept to tell it apart after the
    // server changes.
    ASSERT_EQ(CheckAccount(*engine, id, true), CheckedHolding(2));
    std::string firstUID = engine->Config.Account(id).Mail.Items(0).UID;

    // A second check with nothing changed keeps the same two entries, and they are no longer
    // marked new.
    ASSERT_EQ(CheckAccount(*engine, id, true), CheckedHolding(2));
    EXPECT_EQ(Subjects(id), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(engine->Config.Account(id).Mail.Items(0).New);

    // Remove "one" on the server, deliver "three".
    for (const char* sub : {"/new", "/cur"}) {
        // Dovecot keeps a message in new/ until it has been seen and in cur/ after that, so both
        // subfolders are searched for the file that holds "one".
        for (const auto& entry :
             std::filesystem::directory_iterator(sandbox->Maildir("ann") + sub)) {
            std::string text = test::TTempFolder::ReadPath(entry.path().string());
            if (text.find("Subject: one") != std::string::npos)
                std::filesystem::remove(entry.path());
        }
    }
    sandbox->Deliver("ann", Message("bob@localhost", "three", "m3"));
    // Still two messages: "one" is gone from the listing and "three" is added at the end. Only the
    // added one is marked new, and the first entry's UID is now that of "two".
    ASSERT_EQ(CheckAccount(*engine, id, true), CheckedHolding(2));
    EXPECT_EQ(Subjects(id), (std::vector<std::string>{"two", "three"}));
    EXPECT_FALSE(engine->Config.Account(id).Mail.Items(0).New);
    EXPECT_TRUE(engine->Config.Account(id).Mail.Items(1).New);
    EXPECT_NE(engine->Config.Account(id).Mail.Items(0).UID, firstUID);
}

TEST_F(RealServer, WrongPasswordIsAnAccountError) {
    const TAccountId id = AddAnn("localhost", sandbox->Pop3Port(), 2);
    // The password is overwritten after AddAnn, so the server refuses the login.
    engine->Config.Account(id).Password = "wrong";
    EXPECT_EQ(CheckAccount(*engine, id, true), kCheckFailed);
    EXPECT_TRUE(engine->Config.Account(id).HasError);
    // A refused login shows exactly one connection-error dialog on the host.
    EXPECT_EQ(host.ConnectionErrorDialogs, 1);
}

// The command-line program, run as a user runs it.
class CommandLine : public RealServer {
protected:
    // Runs the real program, passing the fixture's "share" path to RunCli and input on standard
    // input (a password, for instance).
    test::TCliResult Run(const std::string& arguments, const std::string& input = {}) {
        return test::RunCli(folder.Path() + "share", arguments, input);
    }
    // The data folder given as the program's first argument; folder.Path() already ends with a
    // separator.
    std::string Data() { return folder.Path() + "data"; }
};

TEST_F(CommandLine, AddsAnAccountAndReportsTheCheckAsJson) {
    std::filesystem::create_directory(Data());
    sandbox->Deliver("ann", Message("Bob <bob@localhost>", "json", "j1",
                                    "Content-Type: multipart/mixed; boundary=x\r\n"));
    // The password is not on the command line; it goes to the program on standard input.
    auto added = Run(Data() + " account add --name Ann --server localhost --port " +
                         std::to_string(sandbox->Pop3Port()) + " --login ann --security 2",
                     sandbox->Password("ann"));
    ASSERT_EQ(added.Status, 0) << added.Output;
    std::string options = test::TTempFolder::ReadPath(Data() + "/Quillmarsh.ini");
    // The options file must hold neither the password in clear nor be readable by others.
    EXPECT_EQ(options.find(sandbox->Password("ann")), std::string::npos) << "password in clear";
    EXPECT_EQ(std::filesystem::status(Data() + "/Quillmarsh.ini").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // Allowing *@localhost keeps the filter from junking the test message, so the check lists it.
    ASSERT_EQ(Run(Data() + " lists add allow '*@localhost'").Status, 0);
    auto listed = Run(Data() + " account list");
    // Accounts are listed numbered from 1, with the login and server.
    EXPECT_NE(listed.Output.find("1. Ann  ann@localhost:"), std::string::npos) << listed.Output;

    auto checked = Run(Data() + " check --json");
    ASSERT_EQ(checked.Status, 0) << checked.Output;
    // With --json, standard output holds a single JSON document that parses as a whole.
    auto json = nlohmann::json::parse(checked.Output);
    const auto& account = json["accounts"][0];
    EXPECT_EQ(account["number"], 1);
    EXPECT_EQ(account["name"], "Ann");
    EXPECT_FALSE(account["hasError"].get<bool>());
    ASSERT_EQ(account["messages"].size(), 1u);
    const auto& message = account["messages"][0];
    EXPECT_EQ(message["from"], "Bob");
    EXPECT_EQ(message["fromAddress"], "bob@localhost");
    EXPECT_EQ(message["subject"], "json");
    EXPECT_EQ(message["to"], "Ann <ann@localhost>");
    // The multipart/mixed Content-Type header is what the test expects to set the attachment flag.
    EXPECT_EQ(message["attachment"], true);
    EXPECT_EQ(message["new"], true);
    EXPECT_EQ(message["size"], 1);
    // With no X-Priority header the priority is 2, against 0 for X-Priority 1 in the Security
    // test.
    EXPECT_EQ(message["priority"], 2);
    EXPECT_NE(message["msgID"].get<std::string>().find("<j1@example.com>"), std::string::npos);
    EXPECT_FALSE(message["uid"].get<std::string>().empty());
}

TEST_F(CommandLine, FailedCheckExitsNonZero) {
    std::filesystem::create_directory(Data());
    // Adding the account succeeds although "wrong" is the password, since only the check logs in.
    ASSERT_EQ(Run(Data() + " account add --name Ann --server localhost --port " +
                      std::to_string(sandbox->Pop3Port()) + " --login ann --security 2",
                  "wrong")
                  .Status,
              0);
    // A wrong password: a refused login, which a later try does not mend.
    auto checked = Run(Data() + " check");
    // 77 is the status for a refused permission, matching the sysexits.h numbering that the other
    // tests' 64, 65, 66, 69, 75 and 78 also follow.
    EXPECT_EQ(checked.Status, 77) << checked.Output;
    EXPECT_NE(checked.Output.find("Connection Error"), std::string::npos) << checked.Output;
}

// Each case names the text the error must contain and its status: 66 for a missing data folder, 64
// for usage errors.
TEST_F(CommandLine, BadInputChangesNothing) {
    struct {
        std::string arguments;
        const char* says;
        int status;
    } cases[] = {
        {folder.Path() + "missing check", "does not exist", 66},
        {Data() + " account add --server localhost", "--name is required", 64},
        {Data() + " account add --name A --server h --port 99999", "--port must be", 64},
        {Data() + " account add --name a/b --server h", "may not hold", 64},
        {Data() + " frobnicate", "unknown command", 64},
        {Data() + " check 7", "there is no account 7", 64},
    };
    // The data folder is created only now; the first case uses a different, absent folder.
    std::filesystem::create_directory(Data());
    for (const auto& c : cases) {
        // "pw" is given on standard input to every case, so a case could only fail on its
        // arguments, never at a password prompt.
        auto result = Run(c.arguments, "pw");
        EXPECT_EQ(result.Status, c.status) << c.arguments;
        EXPECT_NE(result.Output.find(c.says), std::string::npos) << result.Output;
    }
    // No refused case may create the options file.
    EXPECT_FALSE(std::filesystem::exists(Data() + "/Quillmarsh.ini"));

    // A broken options file is refused and left as it was.
    std::string broken("[Options]\r\nInterval=2\r\n\0\0\0garbage", 30);
    // The string constructor with a length keeps the three NUL bytes. Its 30 bytes are 11 of
    // "[Options]\r\n", 12 of "Interval=2\r\n", 3 NULs and the first 4 letters of "garbage".
    folder.Write("data/Quillmarsh.ini", broken);
    auto result = Run(Data() + " account add --name A --server h", "pw");
    // 65 is the data error. The file must come back byte for byte unchanged, so it was neither
    // rewritten nor truncated.
    EXPECT_EQ(result.Status, 65);
    EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), broken);
}

} // namespace
} // namespace qm
