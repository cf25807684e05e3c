// Benchmark of the junking path: one check of a mailbox whose senders are all unknown, so
// that every message is fetched, stored, challenged and deleted. Run by tools/bench-junk,
// which puts the servers behind a slow link and reads the per-connection figures from it.
// Prints figures; never fails on time.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "filtering/uJunkStore.h"

#include "TQuietHost.h"
#include "TSandboxBench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace qm;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string TempFolder() {
    std::string folder = std::filesystem::temp_directory_path() / "qmbench-junk-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    return folder + "/";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stored junk texts written again into a fresh junk store by the same code, so that the
// time of storing alone is known (in the check it is spread over the POP3 session).
double TimeStoring(const TEngine& checked, const TAccountItem& account) {
    std::vector<std::string> texts;
    for (const TJunkEntry& entry : account.JunkList)
        texts.push_back(ReadFile(JunkFilePath(checked.Filter, entry)));
    TQuietHost host;
    TSystemClock clock;
    const std::string folder = TempFolder();
    TEngine engine(host, clock, {folder, folder});
    TAccountItem& copy = AddNewAccount(engine.Config);
    copy.Name = "Store";
    auto start = std::chrono::steady_clock::now();
    size_t i = 0;
    for (const TJunkEntry& entry : account.JunkList) {
        TJunkEntry& added = AddJunkEntry(engine.Filter, copy, entry.FromAddress, entry.To,
                                         entry.Subject, entry.Date, entry.Size);
        SaveJunkFile(engine.Filter, added, texts[i++]);
    }
    double seconds = Seconds(start);
    std::filesystem::remove_all(folder);
    return seconds;
}

int Run(const TBenchArgs& args) {
    TQuietHost host;
    TSystemClock clock;
    const std::string folder = TempFolder();
    TEngine engine(host, clock, {folder, folder});
    UseChallengeOptions(engine);
    if (const char* connections = std::getenv("QM_BENCH_SMTP_CONNECTIONS"))
        engine.Config.Options.SMTPConnections = std::atoi(connections);
    TAccountItem& account = AddNewAccount(engine.Config);
    account.Name = "Bench";
    UseSandboxAccount(account, args);
    BindProtocol(engine.Config, account);

    const double startedAt = Now();
    auto start = std::chrono::steady_clock::now();
    const TCheckOutcome outcome = CheckAccount(engine, account.Id, true);
    double total = Seconds(start);
    std::printf("check started %.6f ended %.6f\n", startedAt, Now());
    std::printf("check: %zu held%s, %.2f s, %zu junked, %d challenge(s) failed, status: %s\n",
                outcome.Held, outcome.Failed() ? " (failed)" : "", total, account.JunkList.size(),
                account.ChallengesFailed, account.Status.c_str());
    std::printf("storing alone: %zu messages in %.2f s\n", account.JunkList.size(),
                TimeStoring(engine, account));
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const TBenchArgs args =
        ReadBenchArgs(argc, argv, {"--pop3-port", "--smtp-port", "--login"},
                      "quillmarsh-bench-junk --pop3-port N --smtp-port N --login USER [--host H]");
    if (args.empty()) return 2;
    try {
        return Run(args);
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-bench-junk: " << error.what() << "\n";
        return 1;
    }
}
