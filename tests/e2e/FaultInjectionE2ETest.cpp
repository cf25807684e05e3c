// Fault injection against real servers: a check that junks mail from about 50 strangers is
// killed at a random moment or has its connection cut after a random number of bytes, round
// after round, in some rounds with a second check on the same profile beside it. After each fault
// and after the clean check that follows, no message may be lost, the junk index must describe
// every junk file, and no sender is challenged twice. The random choices come from a printed seed;
// QM_FAULT_SEED=N replays a run.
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
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerRound = 50;
constexpr int kRounds = 8;
// No round starts after this much time, so the test stays well under two minutes even on
// a slow machine; the rounds already run count.
constexpr auto kTimeBudget = 75s;
constexpr auto kCheckTimeout = 60s;
// Each way, so that a check lasts long enough to be hit at different stages.
constexpr int kProxyDelayMs = 1;

struct TSent {
    std::string Sender;    // the address the challenge goes to
    std::string MessageId; // as in the Message-ID field, without brackets
    std::string Raw;       // as the server sends it, CR LF line ends, without the end marker
};

// One run of 'check' and what happened to it.
struct TRun {
    std::string Outcome;
    Clock::duration Length{};
    size_t BytesUp = 0, BytesDown = 0; // forwarded by the proxy
};

struct TJunkListing {
    bool Read = false;
    std::string Problem;
    std::multimap<std::string, std::string> FileBySender; // fromAddress -> fileName
    std::set<std::string> FileNames;
};

class FaultInjection : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        const char* seedText = std::getenv("QM_FAULT_SEED");
        seed = seedText ? static_cast<unsigned>(std::stoul(seedText)) : std::random_device{}();
        std::cout << "fault-injection seed " << seed << " (replay with QM_FAULT_SEED=" << seed
                  << ")" << std::endl;
        RecordProperty("seed", std::to_string(seed));
        random.seed(seed);

        proxyPort = test::FreePort();
        smtp = std::make_unique<test::TSmtpCatcher>();
        // Plain POP3, so that the cuts fall at known places of the protocol. A cut connection
        // is noticed at once; the time-out only bounds a hang.
        ASSERT_EQ(test::MakeChallengingProfile(folder, proxyPort, smtp->Port(),
                                               sandbox->Password("ann"), "TimeOut=10\r\n"),
                  "");
    }

    std::string Home() const { return folder.Path() + "share"; }
    std::string Data() const { return folder.Path() + "data"; }
    std::string JunkFolder() const { return Data() + "/Junk/"; }

    // Puts kMessagesPerRound messages from new strangers on the server, of varied sizes, some
    // with lines that start with a dot.
    void DeliverRound(int round) {
        std::uniform_int_distribution<int> lineCount(3, 60), lineLength(0, 76), letter(0, 25);
        std::bernoulli_distribution dotLine(0.05);
        for (int i = 0; i < kMessagesPerRound; ++i) {
            TSent sent;
            std::string tag = std::to_string(round) + "-" + std::to_string(i);
            sent.Sender = "r" + std::to_string(round) + "s" + std::to_string(i) + "@example.test";
            sent.MessageId = "fault-" + tag + "@example.test";
            std::string minute = std::to_string(10 + i % 50);
            sent.Raw = "From: Stranger " + tag + " <" + sent.Sender +
                       ">\r\nTo: ann@localhost\r\nSubject: Offer " + tag +
                       "\r\nDate: Wed, 16 Dec 2026 10:" + minute + ":00 +0000\r\nMessage-ID: <" +
                       sent.MessageId + ">\r\n\r\n";
            for (int lines = lineCount(random); lines > 0; --lines) {
                std::string line = dotLine(random) ? "." : "";
                for (int n = lineLength(random); n > 0; --n)
                    line += static_cast<char>('a' + letter(random));
                sent.Raw += line + "\r\n";
            }
            sandbox->Deliver("ann", sent.Raw);
            sentMail.push_back(sent);
        }
    }

    // The messages on the server. The server may still be moving files from new/ to cur/
    // for a session of the interrupted check, or removing them after its QUIT: a file that
    // goes away while it is read makes another try.
    std::vector<std::string> ServerMessages() {
        for (int attempt = 1;; ++attempt) {
            try {
                return sandbox->Messages("ann");
            } catch (const std::runtime_error&) {
                if (attempt == 5) throw;
                std::this_thread::sleep_for(100ms);
            }
        }
    }

    TJunkListing ReadJunk() {
        TJunkListing listing;
        auto result = test::RunCli(Home(), Data() + " junk 1 --json", {}, false);
        if (result.Status != 0) {
            listing.Problem =
                "'junk' failed with status " + std::to_string(result.Status) + ": " + result.Output;
            return listing;
        }
        try {
            auto json = nlohmann::json::parse(result.Output);
            for (const auto& entry : json.at("accounts").at(0).at("junk")) {
                std::string name = entry.at("fileName");
                listing.FileBySender.emplace(entry.at("fromAddress"), name);
                listing.FileNames.insert(name);
            }
        } catch (const std::exception& error) {
            listing.Problem = "'junk' gave no readable listing (" + std::string(error.what()) +
                              "): " + result.Output;
            return listing;
        }
        listing.Read = true;
        return listing;
    }

    // What is wrong after a fault (clean false) or after a clean check (clean true): each
    // problem as one line.
    std::vector<std::string> Problems(bool clean) {
        std::vector<std::string> problems;
        std::set<std::string> onServer;
        for (const std::string& message : ServerMessages()) {
            size_t at = message.find("Message-ID: <");
            size_t end = message.find('>', at);
            if (at != std::string::npos && end != std::string::npos)
                onServer.insert(message.substr(at + 13, end - at - 13));
        }
        TJunkListing junk = ReadJunk();
        if (!junk.Read) return {junk.Problem};
        for (const TSent& sent : sentMail) {
            bool kept = onServer.count(sent.MessageId) > 0;
            auto [first, last] = junk.FileBySender.equal_range(sent.Sender);
            size_t copies = static_cast<size_t>(std::distance(first, last));
            if (!kept && copies == 0)
                problems.push_back("lost (neither on the server nor listed): " + sent.MessageId);
            if (copies > 1)
                problems.push_back("more than one junk entry: " + sent.MessageId + " has " +
                                   std::to_string(copies));
            if (clean && kept)
                problems.push_back("still on the server after a clean check: " + sent.MessageId);
            // While the message is still on the server, its entry may be ahead of its file;
            // once it has left, the file must be whole.
            if (kept && !clean) continue;
            for (auto it = first; it != last; ++it) {
                std::string path = JunkFolder() + it->second;
                if (!fs::is_regular_file(path)) {
                    problems.push_back("junk file missing: " + sent.MessageId + " in " +
                                       it->second);
                    continue;
                }
                std::string stored = test::TTempFolder::ReadPath(path);
                if (stored != sent.Raw)
                    problems.push_back(
                        "junk file differs from the message: " + sent.MessageId + " (" +
                        std::to_string(stored.size()) + " bytes, message " +
                        std::to_string(sent.Raw.size()) + " bytes" +
                        (stored == sent.Raw + ".\r\n" ? ", plus the end marker \".\"" : "") + ")");
            }
        }
        for (const auto& [recipient, count] : smtp->CountByRecipient())
            if (count > 1)
                problems.push_back("challenged more than once: " + recipient + " " +
                                   std::to_string(count) + " times");
        if (clean && fs::is_directory(JunkFolder()))
            for (const auto& file : fs::directory_iterator(JunkFolder())) {
                std::string name = file.path().filename().string();
                // Hidden names are the temporary files of an interrupted write, which hold
                // mail text: the next check removes them.
                if (name.rfind(".qm-", 0) == 0)
                    problems.push_back("temporary file left after a clean check: " + name);
                else if (!junk.FileNames.count(name))
                    problems.push_back("junk file without an index entry: " + name);
            }
        return problems;
    }

    // Runs 'check' through a fresh proxy (cutting as cutOption says, when given) and kills
    // the check after killAfter when that is not zero. With beside, a second 'check' on the
    // same profile starts with it and runs to its end.
    TRun RunCheck(const std::vector<std::string>& cutOption, Clock::duration killAfter,
                  bool beside = false) {
        std::string proxyLog = folder.File("proxy-" + std::to_string(++runs) + ".out");
        std::vector<std::string> proxyArguments = {std::string(std::getenv("QM_SOURCE_DIR")) +
                                                   "/tools/delay-proxy"};
        proxyArguments.insert(proxyArguments.end(), cutOption.begin(), cutOption.end());
        for (const std::string& argument :
             {std::to_string(proxyPort), std::string("127.0.0.1"),
              std::to_string(sandbox->Pop3Port()), std::to_string(kProxyDelayMs)})
            proxyArguments.push_back(argument);
        test::TChildProcess proxy(proxyArguments, {}, proxyLog);
        if (test::WaitForLine(proxyLog, "ready", 20s).empty())
            throw std::runtime_error("the delay proxy did not start: " + folder.Read(proxyLog));

        TRun run;
        auto started = Clock::now();
        test::TChildProcess check({std::getenv("QM_CLI"), Data(), "check", "1"},
                                  {"XDG_DATA_HOME=" + Home()},
                                  folder.File("check-" + std::to_string(runs) + ".out"));
        std::unique_ptr<test::TChildProcess> second;
        if (beside)
            second = std::make_unique<test::TChildProcess>(
                std::vector<std::string>{std::getenv("QM_CLI"), Data(), "check", "1"},
                std::vector<std::string>{"XDG_DATA_HOME=" + Home()},
                folder.File("beside-" + std::to_string(runs) + ".out"));
        auto killMs = std::chrono::duration_cast<std::chrono::milliseconds>(killAfter);
        if (killAfter != Clock::duration::zero() && !check.Wait(killMs)) {
            check.Signal(SIGKILL);
            check.Wait(10s);
            run.Outcome = "killed after " + std::to_string(killMs.count()) + " ms";
        } else if (auto status = check.WaitOrKill(kCheckTimeout)) {
            run.Outcome = "ended with status " + std::to_string(test::ExitCode(*status));
        } else {
            run.Outcome = "hung: killed after " + std::to_string(kCheckTimeout.count()) + " s";
        }
        if (second) {
            auto status = second->WaitOrKill(kCheckTimeout);
            run.Outcome += status ? ", the check beside it ended with status " +
                                        std::to_string(test::ExitCode(*status))
                                  : ", the check beside it hung";
        }
        run.Length = Clock::now() - started;
        proxy.Signal(SIGTERM);
        proxy.WaitOrKill(10s);
        std::string cut = test::WaitForLine(proxyLog, "cut ", 0ms);
        if (!cut.empty()) run.Outcome += ", " + cut + " bytes";
        std::istringstream total(test::WaitForLine(proxyLog, "total ", 0ms));
        std::string word;
        total >> word >> word >> run.BytesUp >> word >> run.BytesDown;
        return run;
    }

    test::TTempFolder folder;
    std::unique_ptr<test::TSmtpCatcher> smtp;
    unsigned seed = 0;
    std::mt19937 random;
    int proxyPort = 0;
    int runs = 0;
    std::vector<TSent> sentMail;
};

// How many problems of each kind (the text before the first ':'), then the first few.
std::string Join(const std::vector<std::string>& problems) {
    std::map<std::string, int> kinds;
    for (const auto& problem : problems)
        ++kinds[problem.substr(0, problem.find(':'))];
    std::ostringstream text;
    for (const auto& [kind, count] : kinds)
        text << "\n  " << count << " x " << kind;
    for (size_t i = 0; i < problems.size() && i < 8; ++i)
        text << "\n    " << problems[i];
    if (problems.size() > 8) text << "\n    ...";
    return text.str();
}

TEST_F(FaultInjection, KilledAndCutChecksLoseNothingAndChallengeOnce) {
    auto started = Clock::now();
    // A first, undisturbed check gives how long a check lasts and how many bytes it moves,
    // the ranges the faults are drawn from.
    DeliverRound(0);
    TRun calibration = RunCheck({}, Clock::duration::zero());
    auto lengthUs = std::chrono::duration_cast<std::chrono::microseconds>(calibration.Length);
    std::cout << "undisturbed check: " << calibration.Outcome << ", " << lengthUs.count() / 1000
              << " ms, " << calibration.BytesUp << " bytes up, " << calibration.BytesDown
              << " bytes down" << std::endl;
    auto problems = Problems(true);
    ASSERT_TRUE(problems.empty()) << "after the undisturbed check:" << Join(problems);
    ASSERT_GT(calibration.BytesUp, 0u);
    ASSERT_GT(calibration.BytesDown, 0u);

    int round = 1;
    for (; round <= kRounds && Clock::now() - started < kTimeBudget; ++round) {
        DeliverRound(round);
        std::vector<std::string> cut;
        Clock::duration killAfter = Clock::duration::zero();
        if (round % 2 == 1) {
            killAfter = std::chrono::microseconds(
                std::uniform_int_distribution<long>(1, lengthUs.count())(random));
        } else if (std::bernoulli_distribution(0.5)(random)) {
            cut = {"--cut-down", std::to_string(std::uniform_int_distribution<size_t>(
                                     0, calibration.BytesDown - 1)(random))};
        } else {
            cut = {"--cut-up", std::to_string(std::uniform_int_distribution<size_t>(
                                   0, calibration.BytesUp - 1)(random))};
        }
        // Rounds 2, 5 and 8 have a second check on the same profile beside the faulty one.
        const bool beside = round % 3 == 2;
        std::string fault = RunCheck(cut, killAfter, beside).Outcome;
        std::cout << "round " << round << ": " << fault << std::endl;
        problems = Problems(false);
        ASSERT_TRUE(problems.empty()) << "seed " << seed << ", round " << round
                                      << ", after the fault (" << fault << "):" << Join(problems);
        std::string next = RunCheck({}, Clock::duration::zero()).Outcome;
        problems = Problems(true);
        ASSERT_TRUE(problems.empty())
            << "seed " << seed << ", round " << round << ", after the fault (" << fault
            << ") and the next check (" << next << "):" << Join(problems);
    }
    std::cout
        << round - 1 << " rounds in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
        << " ms" << std::endl;
    EXPECT_GE(round - 1, 2) << "too few rounds ran within the time budget";
}

} // namespace
} // namespace qm
