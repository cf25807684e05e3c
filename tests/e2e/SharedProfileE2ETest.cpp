// Two command-line programs on one profile against the real servers: started together,
// one after the other while mail arrives, and `run` beside `check`. Whatever the order,
// every stranger's message is junked once (its file listed and whole), its sender is
// challenged once, nothing is lost, and no junk file is left without its entry.
#include "support/TChildProcess.h"
#include "support/TCliRunner.h"
#include "support/TSandboxTest.h"
#include "support/TSmtpCatcher.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kCheckTimeout = 90s;

struct TSent {
    std::string Sender;
    std::string MessageId;
    std::string Raw;
};

class SharedProfileE2E : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        smtp = std::make_unique<test::TSmtpCatcher>();
        // `run` checks at once when it starts, then not again within the test.
        ASSERT_EQ(test::MakeChallengingProfile(folder, sandbox->Pop3Port(), smtp->Port(),
                                               sandbox->Password("ann"),
                                               "CheckStartup=1\r\nFirstWait=0\r\nInterval=60\r\n"),
                  "");
    }

    std::string Home() const { return folder.Path() + "share"; }
    std::string Data() const { return folder.Path() + "data"; }
    std::string JunkFolder() const { return Data() + "/Junk/"; }

    void DeliverStrangers(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string tag = std::to_string(sent.size());
            TSent mail;
            mail.Sender = "stranger" + tag + "@example.test";
            mail.MessageId = "shared-" + tag + "@example.test";
            mail.Raw = "From: Stranger " + tag + " <" + mail.Sender +
                       ">\r\nTo: ann@localhost\r\nSubject: Offer " + tag +
                       "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" +
                       mail.MessageId + ">\r\n\r\nBuy now, offer " + tag + ".\r\n";
            sandbox->Deliver("ann", mail.Raw);
            sent.push_back(mail);
        }
    }

    std::unique_ptr<test::TChildProcess> Start(const std::string& command) {
        return std::make_unique<test::TChildProcess>(
            std::vector<std::string>{std::getenv("QM_CLI"), Data(), command},
            std::vector<std::string>{"XDG_DATA_HOME=" + Home()},
            folder.File(command + "-" + std::to_string(++started) + ".out"));
    }
    // Waits for a check; its exit status, or a note of what went wrong.
    std::string Finish(test::TChildProcess& check) {
        auto status = check.WaitOrKill(kCheckTimeout);
        return status ? "status " + std::to_string(test::ExitCode(*status)) : "hung";
    }

    // Every fault found, one line each; nothing may be left on the server when clean.
    std::vector<std::string> Problems(bool clean) {
        std::vector<std::string> problems;
        std::set<std::string> onServer;
        for (const std::string& message : sandbox->Messages("ann")) {
            size_t at = message.find("Message-ID: <");
            size_t end = message.find('>', at);
            if (at != std::string::npos && end != std::string::npos)
                onServer.insert(message.substr(at + 13, end - at - 13));
        }
        auto listing = test::RunCli(Home(), Data() + " junk 1 --json", {}, false);
        if (listing.Status != 0) return {"'junk' failed: " + listing.Output};
        std::multimap<std::string, std::string> fileBySender;
        std::set<std::string> listed;
        const nlohmann::json json = nlohmann::json::parse(listing.Output);
        for (const auto& entry : json.at("accounts").at(0).at("junk")) {
            const auto name = entry.at("fileName").get<std::string>();
            fileBySender.emplace(entry.at("fromAddress").get<std::string>(), name);
            listed.insert(name);
        }
        const auto challenges = smtp->CountByRecipient();
        for (const TSent& mail : sent) {
            const bool kept = onServer.count(mail.MessageId) > 0;
            auto [first, last] = fileBySender.equal_range(mail.Sender);
            const auto copies = std::distance(first, last);
            if (!kept && copies == 0) problems.push_back("lost: " + mail.MessageId);
            if (copies > 1)
                problems.push_back("junked " + std::to_string(copies) +
                                   " times: " + mail.MessageId);
            if (clean && kept) problems.push_back("still on the server: " + mail.MessageId);
            for (auto it = first; it != last; ++it)
                if (test::TTempFolder::ReadPath(JunkFolder() + it->second) != mail.Raw)
                    problems.push_back("junk file missing or not whole: " + it->second);
            auto challenged = challenges.find(mail.Sender);
            const int times = challenged == challenges.end() ? 0 : challenged->second;
            if (times > 1 || (clean && times != 1))
                problems.push_back("challenged " + std::to_string(times) +
                                   " times: " + mail.Sender);
        }
        if (fs::is_directory(JunkFolder()))
            for (const auto& file : fs::directory_iterator(JunkFolder()))
                if (!listed.count(file.path().filename().string()))
                    problems.push_back("file without an entry: " + file.path().filename().string());
        return problems;
    }

    // Both programs ended well, then a check of its own finds nothing left to do.
    void ExpectNothingLostOrDoubled(const std::vector<std::string>& outcomes) {
        for (const std::string& outcome : outcomes)
            EXPECT_EQ(outcome, "status 0");
        std::vector<std::string> problems = Problems(false);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        auto clean = test::RunCli(Home(), Data() + " check 1");
        EXPECT_EQ(clean.Status, 0) << clean.Output;
        problems = Problems(true);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    }

    test::TTempFolder folder;
    std::unique_ptr<test::TSmtpCatcher> smtp;
    std::vector<TSent> sent;
    int started = 0;
};

TEST_F(SharedProfileE2E, TwoChecksStartedTogether) {
    DeliverStrangers(40);
    auto first = Start("check");
    auto second = Start("check");
    ExpectNothingLostOrDoubled({Finish(*first), Finish(*second)});
}

// The second check starts while the first works and more mail arrives, at gaps from
// 0.05 s to 0.75 s.
TEST_F(SharedProfileE2E, TwoChecksStaggeredWhileMailArrives) {
    for (auto gap : {50ms, 250ms, 750ms}) {
        SCOPED_TRACE("gap " + std::to_string(gap.count()) + " ms");
        DeliverStrangers(20);
        auto first = Start("check");
        std::this_thread::sleep_for(gap);
        DeliverStrangers(20);
        auto second = Start("check");
        ExpectNothingLostOrDoubled({Finish(*first), Finish(*second)});
    }
}

// `run` checks as it starts, beside a `check` started with it; then it is stopped as a
// service is.
TEST_F(SharedProfileE2E, RunBesideCheck) {
    DeliverStrangers(40);
    auto service = Start("run");
    auto check = Start("check");
    const std::string checked = Finish(*check);
    // Its first status line comes once its first check has ended.
    const std::string line = test::WaitForLine(folder.File("run-1.out"), "Ann: ", 60s);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    service->Signal(SIGTERM);
    EXPECT_NE(Finish(*service), "hung");
    ExpectNothingLostOrDoubled({checked});
}

} // namespace
} // namespace qm
