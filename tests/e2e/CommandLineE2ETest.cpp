// The command-line program's filtering commands against real servers: junk listing, the
// challenge settings, rules import, timed checking until a signal, and a connection that
// breaks while a junked message is being copied.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"

#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

// Test fixture for the filtering commands. Command builds a shell line that points XDG_DATA_HOME
// into the temporary folder and runs the program named by the QM_CLI environment variable on the
// data folder; the timed test needs it to start the program in the background. Run reduces the
// base result to a status and output pair.
class CommandLineFiltering : public test::TCliSandboxTest {
protected:
    std::string Command(const std::string& arguments) const {
        return "XDG_DATA_HOME=" + folder.Path() + "share " + std::getenv("QM_CLI") + " " + Data() +
               " " + arguments;
    }
    std::pair<int, std::string> Run(const std::string& arguments, const std::string& input = {},
                                    bool withErrors = true) {
        auto result = TCliSandboxTest::Run(arguments, input, withErrors);
        return {result.Status, result.Output};
    }
    // Ann's POP3 password is passed on standard input. Outgoing mail goes to the sandbox SMTP
    // port.
    void AddAnn(int port, int security, const std::string& extraOptions = {}) {
        ASSERT_EQ(Run("account add --name Ann --server localhost --port " + std::to_string(port) +
                          " --login ann --security " + std::to_string(security) +
                          " --smtp-server localhost --smtp-port " +
                          std::to_string(sandbox->SmtpPort()),
                      sandbox->Password("ann"))
                      .first,
                  0);
        if (!extraOptions.empty()) {
            std::string options = folder.Read("data/Quillmarsh.ini");
            size_t at = options.find("[Options]\r\n");
            ASSERT_NE(at, std::string::npos);
            // 11 is the length of "[Options]\r\n", so the extra lines go in directly under the
            // section header.
            options.insert(at + 11, extraOptions);
            folder.Write("data/Quillmarsh.ini", options);
        }
    }
    // The Message-ID is built from the subject, so messages with different subjects have different
    // IDs.
    std::string Mail(const std::string& from, const std::string& subject) {
        return "From: " + from + "\r\nTo: ann@localhost\r\nSubject: " + subject +
               "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\nHello.\r\n";
    }
};

TEST_F(CommandLineFiltering, JunkAndChallengeSettingsThroughTheCommands) {
    AddAnn(sandbox->Pop3Port(), 2);
    // The placeholder %number is expected to be replaced by the challenge ID, as the message Bob
    // receives below shows.
    folder.Write("message.txt", "Please answer with %number\nThanks\n");
    auto set = Run("autorespond set --subject 'Confirm please' --id 777 --message-file " +
                   folder.File("message.txt"));
    ASSERT_EQ(set.first, 0) << set.second;
    auto shown = Run("autorespond");
    EXPECT_NE(shown.second.find("ID: 777"), std::string::npos) << shown.second;

    // Bob is not on any list, so checking takes the message out of Ann's mailbox and sends Bob the
    // challenge.
    sandbox->Deliver("ann", Mail("bob@localhost", "stranger"));
    auto checked = Run("check");
    EXPECT_EQ(checked.first, 0) << checked.second;
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    ASSERT_EQ(sandbox->MessageCount("bob"), 1u);
    EXPECT_NE(sandbox->Messages("bob")[0].find("Please answer with 777"), std::string::npos);

    // The junk index survives the program's end; the listing reads it back.
    auto junk = Run("junk 1 --json");
    ASSERT_EQ(junk.first, 0) << junk.second;
    auto json = nlohmann::json::parse(junk.second);
    ASSERT_EQ(json["accounts"][0]["junk"].size(), 1u);
    EXPECT_EQ(json["accounts"][0]["junk"][0]["fromAddress"], "bob@localhost");
    EXPECT_EQ(json["accounts"][0]["junk"][0]["subject"], "stranger");

    // The named data folder is a whole profile: the junk store, the junk index and the
    // challenge settings live in it, and nothing in the default folders.
    for (const char* file : {"data/Autorespond.dat", "data/Accounts/Ann.dat"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(file))) << file;
    // The Junk folder must hold exactly one entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("data/Junk")), {}), 1);
    // share is where XDG_DATA_HOME points, so it must never be created.
    EXPECT_FALSE(std::filesystem::exists(folder.File("share")));
}

TEST_F(CommandLineFiltering, RefusedSettingsAreReportedAndNothingIsSaved) {
    AddAnn(sandbox->Pop3Port(), 2);
    // Setting the ID first creates the challenge file, so it can be snapshotted.
    ASSERT_EQ(Run("autorespond set --id 777").first, 0);
    const std::string options = folder.Read("data/Quillmarsh.ini");
    const std::string challenge = folder.Read("data/Autorespond.dat");

    // A second account of the same name would share the first one's junk index.
    auto added = Run("account add --name aNN --server localhost", "secret");
    EXPECT_NE(added.first, 0);
    EXPECT_NE(added.second.find("exists already"), std::string::npos) << added.second;
    // An empty ID would count every reply with an empty subject as correct.
    for (const char* id : {"''", "'  '"}) {
        auto set = Run(std::string("autorespond set --subject Changed --id ") + id);
        EXPECT_NE(set.first, 0) << id;
        EXPECT_NE(set.second.find("challenge ID may not be empty"), std::string::npos)
            << set.second;
    }
    EXPECT_EQ(folder.Read("data/Quillmarsh.ini"), options);
    EXPECT_EQ(folder.Read("data/Autorespond.dat"), challenge);
}

TEST_F(CommandLineFiltering, ImportedRulesAreListedAndAct) {
    // LogRules=1 is put into the options so the rules log below gets written.
    AddAnn(sandbox->Pop3Port(), 2, "LogRules=1\r\n");
    // Allowing every localhost sender lets Bob's message reach the rules instead of the challenge.
    ASSERT_EQ(Run("lists add allow '*@localhost'").first, 0);
    folder.Write("import.ini", "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Urgent\r\nEnabled=1\r\n"
                               "Area=Subject\r\nFunc=Contains\r\nText=urgent\r\nImportant=1\r\n");
    auto imported = Run("rules import " + folder.File("import.ini"));
    ASSERT_EQ(imported.first, 0) << imported.second;
    auto listed = Run("rules");
    EXPECT_NE(listed.second.find("1. Urgent"), std::string::npos) << listed.second;

    sandbox->Deliver("ann", Mail("bob@localhost", "urgent-reply"));
    // false is passed for withErrors, since the output is parsed as JSON.
    auto checked = Run("check --json", {}, false);
    ASSERT_EQ(checked.first, 0) << checked.second;
    auto json = nlohmann::json::parse(checked.second);
    EXPECT_TRUE(json["accounts"][0]["messages"][0]["important"].get<bool>()) << checked.second;
    EXPECT_NE(folder.Read("data/Rules.log").find("IMPORTANT"), std::string::npos);
}

TEST_F(CommandLineFiltering, DeleteSpamDeletesOnlyWhatIsMarkedAsSpam) {
    // Bob is allowed and the spam domain blocked. Only the blocked sender's message should go,
    // leaving "lunch".
    AddAnn(sandbox->Pop3Port(), 2, "BlackListSpam=1\r\n");
    ASSERT_EQ(Run("lists add allow bob@localhost").first, 0);
    ASSERT_EQ(Run("lists add block '*@spam.example'").first, 0);
    sandbox->Deliver("ann", Mail("offers@spam.example", "cheap"));
    sandbox->Deliver("ann", Mail("bob@localhost", "lunch"));
    auto deleted = Run("delete-spam 1");
    ASSERT_EQ(deleted.first, 0) << deleted.second;
    ASSERT_EQ(sandbox->MessageCount("ann"), 1u) << deleted.second;
    EXPECT_NE(sandbox->Messages("ann")[0].find("Subject: lunch"), std::string::npos);
}

// run prints each account's status line with the lines check prints under it, and says
// nothing of Ctrl-C without a terminal.
TEST_F(CommandLineFiltering, RunChecksOnItsTimerUntilStopped) {
    AddAnn(sandbox->Pop3Port(), 2, "CheckStartup=1\r\n");
    ASSERT_EQ(Run("lists add allow bob@localhost").first, 0);
    sandbox->Deliver("ann", Mail("bob@localhost", "timed"));
    sandbox->Deliver("ann", Mail("carol@localhost", "unknown"));
    std::string output = folder.File("run.out");
    // The shell puts the program in the background with all output going to a file, and echoes its
    // process ID for fscanf to read.
    std::string command = Command("run") + " > " + output + " 2>&1 & echo $!";
    FILE* pipe = popen(command.c_str(), "r");
    int pid = 0;
    ASSERT_EQ(fscanf(pipe, "%d", &pid), 1);
    pclose(pipe);
    std::string printed;
    // Polls the output file every 100 ms, up to 100 times, until a challenge has been reported.
    for (int i = 0; i < 100 && printed.find("challenge sent") == std::string::npos; ++i) {
        usleep(100 * 1000);
        printed = folder.Read("run.out");
    }
    // After SIGTERM, kill with signal 0 keeps succeeding while the process exists. This waits up
    // to 100 × 50 ms for it to fail.
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
        usleep(50 * 1000);
    EXPECT_NE(kill(pid, 0), 0) << "run did not end on SIGTERM";
    EXPECT_NE(printed.find("Ann: 1 message(s) deleted."), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n   1 junked, 1 challenge sent\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Ctrl-C"), std::string::npos) << printed;
    // Carol is unknown, so she receives the challenge.
    EXPECT_EQ(sandbox->MessageCount("carol"), 1u);
}

// A TCP relay that cuts both sides as soon as the client asks for a whole message.
class TCuttingRelay {
public:
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
    // back. The thread starts only after Port_ is set.
    explicit TCuttingRelay(int targetPort) : TargetPort_(targetPort) {
        Listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(Listener_, 4);
        socklen_t length = sizeof address;
        getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length);
        Port_ = ntohs(address.sin_port);
        Thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the listener down lets the serving thread see Done_ within one poll interval, so
    // join returns.
    ~TCuttingRelay() {
        Done_ = true;
        shutdown(Listener_, SHUT_RDWR);
        close(Listener_);
        Thread_.join();
    }
    int Port() const { return Port_; }
    bool Cut() const { return Cut_; }

private:
    // The 100 ms poll timeout keeps Done_ checked. Connections are served one at a time, and each
    // accepted client gets its own new connection to the target.
    void Serve() {
        while (!Done_) {
            pollfd wait{Listener_, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            int client = accept(Listener_, nullptr, nullptr);
            if (client < 0) continue;
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(TargetPort_));
            connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
            Relay(client, server);
            close(client);
            close(server);
        }
    }
    // Index 0 is the client and 1 the server; fds[1 - i] is the opposite side. A read of zero or
    // an error ends the relay, and Serve then closes both sockets.
    void Relay(int client, int server) {
        std::array<char, 65536> buffer{};
        std::string fromClient;
        while (!Done_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
                if (got <= 0) return;
                if (i == 0) {
                    fromClient.append(buffer.data(), static_cast<size_t>(got));
                    // Client bytes are accumulated, so a "RETR " split across reads is still
                    // found. The chunk holding it is never forwarded, so the server never receives
                    // the command.
                    if (fromClient.find("RETR ") != std::string::npos) {
                        Cut_ = true;
                        return;
                    }
                }
                write(fds[1 - i].fd, buffer.data(), static_cast<size_t>(got));
            }
        }
    }
    int TargetPort_;
    int Listener_ = -1;
    int Port_ = 0;
    // Atomic because the test thread and the relay thread both use these flags.
    std::atomic<bool> Done_{false};
    std::atomic<bool> Cut_{false};
    std::thread Thread_;
};

// Drives the engine in-process through the relay rather than through the program.
TEST_F(CommandLineFiltering, ConnectionCutWhileCopyingAJunkedMessageKeepsIt) {
    TCuttingRelay relay(sandbox->Pop3Port());
    test::TRecordingHost host;
    test::TFixedClock clock;
    TEngine engine(host, clock, {Data() + "/", Data() + "/"});
    TAccountItem& account = AddNewAccount(engine.Config);
    account.Server = "localhost";
    account.Port = relay.Port();
    account.Security = 0; // plain, so the relay sees the commands
    account.Login = "ann";
    account.Password = sandbox->Password("ann");
    // Called after the account's fields are filled in.
    BindProtocol(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
    sandbox->Deliver("ann", Mail("stranger@localhost", "keep-me"));

    // The cut must fail the check without recording a junk entry, deleting the message from the
    // server, or sending Bob a challenge.
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_TRUE(relay.Cut());
    EXPECT_TRUE(account.JunkList.empty());
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);
}

} // namespace
} // namespace qm
