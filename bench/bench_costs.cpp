// Benchmarks of the engine's own work as the mailbox grows: the real check over an in-memory
// mailbox (first check, quick check of an unchanged mailbox, full re-check) in CPU time per
// message at several sizes, and the storing of junked messages into a real folder.
// Prints figures; never fails on time.
#include "checking/uCheckCycle.h"
#include "checking/uEngine.h"
#include "config/uAccountStore.h"
#include "core/uErrors.h"
#include "core/uFiles.h"
#include "core/uMailProtocol.h"
#include "filtering/uJunkStore.h"

#include "TQuietHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace qm;

namespace {

// A mailbox of count messages made up from their numbers; every call is answered at once.
class TMemoryMailbox : public TMailProtocol {
public:
    // bulk: the messages say they are bulk mail, which gets no challenge.
    TMemoryMailbox(int32_t count, std::string domain, bool bulk = false)
        : Count_(count), Domain_(std::move(domain)), Bulk_(bulk) {}
    // The number of Delete calls, read by Junk to report how many messages the check deleted.
    int32_t Deleted = 0;

    std::string Protocols() override { return "Memory:110"; }
    void Connect(const std::string&, int32_t, const std::string&, const std::string&,
                 const std::string&, int32_t) override {
        Connected_ = true;
    }
    void Disconnect() override { Connected_ = false; }
    bool Connected() override { return Connected_; }
    // The mailbox never changes size, so every check sees the same count.
    int32_t CheckMessages() override { return Count_; }
    TRetrieved RetrieveHeader(int32_t n) override { return {true, Header(n), {}}; }
    // 2000 'x' bytes with CRLF written over positions 76, 154 and so on, giving lines of 76
    // characters; replacing two bytes with two keeps the body at 2000 bytes.
    TRetrieved RetrieveRaw(int32_t n) override {
        std::string body(2000, 'x');
        for (size_t i = 76; i < body.size(); i += 78)
            body.replace(i, 2, "\r\n");
        return {true, Header(n) + "\r\n" + body + "\r\n", {}};
    }
    TRetrieved RetrieveTop(int32_t n, int32_t) override { return RetrieveHeader(n); }
    // Every message claims 3000 bytes, whatever RetrieveRaw returns.
    int32_t RetrieveMsgSize(int32_t) override { return 3000; }
    // -1 asks for the whole listing: a mailbox of 2 gives "1 uid-1-5f1e2d3c\r\n2
    // uid-2-5f1e2d3c\r\n".
    TRetrieved UIDL(int32_t n) override {
        if (n != -1) return {true, std::to_string(n) + " " + Uid(n) + "\r\n", {}};
        std::string listing;
        for (int32_t i = 1; i <= Count_; ++i)
            listing += std::to_string(i) + " " + Uid(i) + "\r\n";
        return {true, std::move(listing), {}};
    }
    void Delete(int32_t) override { ++Deleted; }
    void SetOnWork(TProgressCallback) override {}

    // Only 1000 distinct senders: message 1234 comes from sender234. With the domain known.example
    // and an allow list of at least 1000 entries, every sender is on the list.
    static std::string Sender(int32_t n) { return "sender" + std::to_string(n % 1000); }

private:
    static std::string Uid(int32_t n) { return "uid-" + std::to_string(n) + "-5f1e2d3c"; }
    // CRLF-ended header lines closed by an empty line; bulk mailboxes add a Precedence line.
    std::string Header(int32_t n) const {
        std::string s = std::to_string(n);
        return "Return-Path: <" + Sender(n) + "@" + Domain_ +
               ">\r\n"
               "Received: from mail.example.org (mail.example.org [192.0.2.1])\r\n"
               "\tby mx.example.com with ESMTPS id " +
               s +
               "; Wed, 16 Dec 2026 09:30:00 +0100\r\n"
               "From: \"Sender " +
               s + "\" <" + Sender(n) + "@" + Domain_ +
               ">\r\n"
               "To: Ann Example <ann@example.com>\r\n"
               "Subject: Quarterly report " +
               s +
               "\r\n"
               "Date: Wed, 16 Dec 2026 09:30:00 +0100\r\n"
               "Message-ID: <" +
               s + ".1234567890@mail.example.org>\r\n" + (Bulk_ ? "Precedence: bulk\r\n" : "") +
               "\r\n";
    }

    int32_t Count_;
    std::string Domain_;
    bool Bulk_ = false;
    bool Connected_ = false;
};

// CPU time of the whole process, all threads together, so waiting is not counted.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string TemporaryFolder() {
    std::string folder = std::filesystem::temp_directory_path() / "qmbench-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    return folder + "/";
}

// Member order matters: Folder is filled before Engine is built from it. The destructor removes
// the folder and all that the engine wrote there.
struct TBenchEngine {
    TQuietHost Host;
    TSystemClock Clock;
    std::string Folder = TemporaryFolder();
    TEngine Engine{Host, Clock, {Folder, Folder}};
    ~TBenchEngine() { std::filesystem::remove_all(Folder); }

    // One account on the mailbox; the allow list holds the known senders one by one and a
    // few patterns, as a list grown over years does.
    TAccountItem& Account(TMailProtocol& mailbox, size_t allowEntries) {
        Engine.Config.Options.SafeDelete = true;
        Engine.Config.Options.QuickCheck = true;
        for (size_t i = 0; i < allowEntries; ++i)
            Engine.Filter.Lists.AllowList.push_back("sender" + std::to_string(i) +
                                                    "@known.example");
        // The pattern goes in at position min(allowEntries, 10), among the plain entries rather
        // than at either end; with no entries it comes first.
        Engine.Filter.Lists.AllowList.insert(
            Engine.Filter.Lists.AllowList.begin() +
                static_cast<std::ptrdiff_t>(std::min<size_t>(allowEntries, 10)),
            "*@friends.example");
        // The list ends up with allowEntries plus these two patterns, the number Sizes prints.
        Engine.Filter.Lists.AllowList.push_back("boss?@work.example");
        TAccountItem& account = AddNewAccount(Engine.Config);
        account.Name = "Bench";
        // The messages the user opened over time; none of them is in this mailbox.
        for (size_t i = 0; i < 5000; ++i)
            account.ViewedMsgIDs.push_back("46000.5<" + std::to_string(i) + "@viewed.example>");
        // The account only points at the mailbox, which must outlive every check made with it.
        account.Plugin = &mailbox;
        return account;
    }
};

// CPU microseconds per message of one check.
double TimeCheck(TEngine& engine, TAccountItem& account, int32_t count) {
    double start = CpuSeconds();
    const TCheckOutcome outcome = CheckAccount(engine, engine.Config.IdAt(1), true);
    double seconds = CpuSeconds() - start;
    if (outcome.Failed()) throw std::runtime_error("check failed: " + account.Status);
    // Every sender must be known, so any count held other than the mailbox size means the
    // benchmark measured something else.
    if (outcome.Held != static_cast<size_t>(count))
        throw std::runtime_error("check held " + std::to_string(outcome.Held));
    // CPU microseconds per message: 0.5 s over 10,000 messages gives 50.
    return seconds * 1e6 / count;
}

int Sizes(size_t allowEntries) {
    std::printf("engine CPU per message, every sender known (allow list of %zu entries, "
                "5,000 identifiers viewed)\n",
                allowEntries + 2);
    std::printf("%8s %14s %14s %14s\n", "messages", "first check", "quick check", "full re-check");
    // Slot 0 keeps the 2,000 figures; slot 1 is overwritten by each larger size and ends with
    // those of 40,000.
    double first[2]{}, quick[2]{}, full[2]{};
    const int32_t sizes[] = {2000, 10000, 20000, 40000};
    for (int32_t count : sizes) {
        // The least of three runs of each: the machine's other work only ever adds.
        double f = 1e9, q = 1e9, r = 1e9;
        // A new mailbox and engine on each run, so the first check starts with nothing held.
        for (int run = 0; run < 3; ++run) {
            TMemoryMailbox mailbox(count, "known.example");
            TBenchEngine bench;
            TAccountItem& account = bench.Account(mailbox, allowEntries);
            f = std::min(f, TimeCheck(bench.Engine, account, count));
            // The second check on the same engine finds the mailbox unchanged, which is the quick
            // check.
            q = std::min(q, TimeCheck(bench.Engine, account, count));
            // The third check is made to look at every message again.
            bench.Engine.ForceFullCheck = true;
            r = std::min(r, TimeCheck(bench.Engine, account, count));
        }
        std::printf("%8d %11.1f us %11.1f us %11.1f us\n", count, f, q, r);
        const int slot = count == sizes[0] ? 0 : 1;
        first[slot] = f;
        quick[slot] = q;
        full[slot] = r;
    }
    std::printf("40,000 / 2,000:  %.2f x  %.2f x  %.2f x   (goal: at most 1.5 x)\n",
                first[1] / first[0], quick[1] / quick[0], full[1] / full[0]);
    return 0;
}

// Every sender unknown: a first check junks every message, storing its copy.
int Junk(int32_t count) {
    // Bulk headers keep these messages from being challenged, so the check only junks them.
    TMemoryMailbox mailbox(count, "unknown.example", true);
    TBenchEngine bench;
    TAccountItem& account = bench.Account(mailbox, 0);
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    const TCheckOutcome outcome = CheckAccount(bench.Engine, bench.Engine.Config.IdAt(1), true);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuSeconds() - cpu;
    std::printf("junking check of %d messages from unknown senders (copies stored in %s):\n"
                "  %.2f s wall, %.2f s CPU, %d deleted, %zu junk entries, %zu held%s (%s)\n",
                count, bench.Folder.c_str(), seconds, cpu, mailbox.Deleted, account.JunkList.size(),
                outcome.Held, outcome.Failed() ? ", failed" : "", account.Status.c_str());
    return 0;
}

// The storing alone: count copies of 3 KB written into the junk folder one by one, each file
// and the folder synced per copy, then in synced batches as the check stores them.
int Store(int32_t count) {
    TBenchEngine bench;
    // Grown 78 bytes at a time from a 39-byte head: 38 lines bring it to 3003 bytes.
    std::string text = "From: a@unknown.example\r\nSubject: s\r\n\r\n";
    while (text.size() < 3000)
        text += std::string(76, 'x') + "\r\n";
    // The two kinds of name keep the batched files from overwriting the single ones.
    auto entry = [](const char* kind, int32_t i) {
        TJunkEntry junk;
        junk.FileName = std::string(kind) + std::to_string(i) + ".eml";
        return junk;
    };
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count; ++i)
        SaveJunkFile(bench.Engine.Filter, entry("single", i), text);
    double single = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    // Copies collect in the batch, which is synced whenever it is full, and once more after the
    // loop for the rest.
    TFileBatch batch;
    for (int32_t i = 0; i < count; ++i) {
        SaveJunkFile(bench.Engine.Filter, entry("batched", i), text, batch);
        if (batch.Full()) batch.Sync();
    }
    batch.Sync();
    double batched =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("storing %d junk copies in %s:\n  one by one: %.3f s (%.0f us each)\n"
                "  in batches: %.3f s (%.0f us each)\n",
                count, bench.Folder.c_str(), single, single * 1e6 / count, batched,
                batched * 1e6 / count);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "usage: quillmarsh-bench-costs sizes [ALLOW-ENTRIES]\n"
                     "       quillmarsh-bench-costs junk [COUNT]\n"
                     "       quillmarsh-bench-costs store [COUNT]\n";
        return 2;
    }
    try {
        if (args[0] == "sizes") return Sizes(args.size() > 1 ? std::stoul(args[1]) : 1000);
        // The first check is left out of the average because it starts with nothing held; the 20
        // after it are averaged, made full checks when the third argument is "full".
        if (args[0] == "quick") { // for a profiler: many quick checks of one mailbox
            const int32_t count = args.size() > 1 ? std::stoi(args[1]) : 40000;
            TMemoryMailbox mailbox(count, "known.example");
            TBenchEngine bench;
            TAccountItem& account = bench.Account(mailbox, 1000);
            TimeCheck(bench.Engine, account, count);
            bench.Engine.ForceFullCheck = args.size() > 2 && args[2] == "full";
            double total = 0;
            for (int i = 0; i < 20; ++i)
                total += TimeCheck(bench.Engine, account, count);
            std::printf("quick check of %d messages: %.1f us per message\n", count, total / 20);
            return 0;
        }
        if (args[0] == "store") return Store(args.size() > 1 ? std::stoi(args[1]) : 2000);
        if (args[0] == "junk") return Junk(args.size() > 1 ? std::stoi(args[1]) : 2000);
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-bench-costs: " << error.what() << "\n";
        return 1;
    }
    // An unknown first word exits with 2 without printing the usage.
    return 2;
}
