// Benchmarks of the check: a full check over the network with pipelining on and off, the
// floor of one raw batch of the same commands, and the memory of holding many messages.
// Prints figures; never fails on time.
#include "checking/uCheckCycle.h"
#include "checking/uHeaderParser.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "core/uTransport.h"

#include "TQuietHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

// The connection settings of one benchmark run. As OpenSession reads Security, 3 starts TLS right
// after connecting, 1 and 2 switch with STLS, and 0 stays plain.
struct TServer {
    std::string Host = "localhost";
    int Port = 110;
    std::string Login, Password;
    int Security = 2;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One full check (headers only, identifiers for Safe Delete) of a fresh engine.
double TimeFullCheck(const TServer& server, bool pipelining, size_t& held) {
    TQuietHost host;
    TSystemClock clock;
    // mkdtemp replaces the XXXXXX in place inside folder's buffer, so the name it picks is in
    // folder afterwards.
    std::string folder = std::filesystem::temp_directory_path() / "qmbench-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    folder += "/";
    TEngine engine(host, clock, {folder, folder});
    engine.Config.Options.Pipelining = pipelining ? 1 : 0;
    // With the quick check off, every run asks for every message's headers, so repeated runs do
    // the same work.
    engine.Config.Options.QuickCheck = false;
    engine.Config.Options.SafeDelete = true;
    // Every sender is known: the check keeps the mailbox as it is for the next run.
    engine.Filter.Lists.AllowList = {"*"};
    TAccountItem& account = AddNewAccount(engine.Config);
    account.Name = "Bench";
    account.Server = server.Host;
    account.Port = server.Port;
    account.Login = server.Login;
    account.Password = server.Password;
    account.Security = server.Security;
    BindProtocol(engine.Config, account);
    auto start = std::chrono::steady_clock::now();
    const TCheckOutcome outcome = CheckAccount(engine, account.Id, true);
    double seconds = Seconds(start);
    // A failed check would make the timing meaningless, so it throws with the account's status
    // text.
    if (outcome.Failed()) throw std::runtime_error("check failed: " + account.Status);
    held = account.Mail.Count();
    std::filesystem::remove_all(folder);
    return seconds;
}

// Reads one answer line of up to 16384 bytes and throws, naming what was expected, unless it
// starts with "+OK"; a "-ERR" line ends the benchmark.
std::string Expect(TTransport& transport, const char* what) {
    std::string line = transport.ReadLine(16384);
    if (line.rfind("+OK", 0) != 0) throw std::runtime_error(std::string(what) + ": " + line);
    return line;
}

// A multi-line answer: the status line, then lines up to the one holding a single ".".
void ExpectLines(TTransport& transport, const char* what) {
    Expect(transport, what);
    while (transport.ReadLine(16384) != ".") {
    }
}

// A logged-in session on a bare transport, one command at a time. With checkTrips, as the
// check goes: CAPA before TLS unless STARTTLS is required (then STLS goes first), CAPA again
// over TLS, and then USER, PASS, CAPA and STAT in one write (the server offers PIPELINING).
std::unique_ptr<TTransport> OpenSession(const TServer& server, bool checkTrips = false) {
    auto transport = MakeSocketTransport({});
    transport->SetReadTimeout(120000);
    transport->Connect(server.Host, server.Port, 120000);
    // Security 3 means TLS from the start, so the handshake comes before the greeting is read.
    if (server.Security == 3) transport->StartTls(server.Host, "");
    Expect(*transport, "greeting");
    // Security 2 skips this first CAPA because it sends STLS straight away.
    if (checkTrips && server.Security != 2) {
        transport->Write("CAPA\r\n");
        ExpectLines(*transport, "CAPA");
    }
    if (server.Security == 1 || server.Security == 2) {
        transport->Write("STLS\r\n");
        Expect(*transport, "STLS");
        transport->StartTls(server.Host, "");
        if (checkTrips) {
            transport->Write("CAPA\r\n");
            ExpectLines(*transport, "CAPA");
        }
    }
    if (checkTrips) {
        // Four commands in one write; the answers are read back in the same order.
        transport->Write("USER " + server.Login + "\r\nPASS " + server.Password +
                         "\r\nCAPA\r\nSTAT\r\n");
        Expect(*transport, "USER");
        Expect(*transport, "PASS");
        ExpectLines(*transport, "CAPA");
        Expect(*transport, "STAT");
        return transport;
    }
    // Without checkTrips the login takes one round trip per command.
    transport->Write("USER " + server.Login + "\r\n");
    Expect(*transport, "USER");
    transport->Write("PASS " + server.Password + "\r\n");
    Expect(*transport, "PASS");
    return transport;
}

// The floor: every command of the check written at once, every answer read after. With
// checkTrips, the round trips the check cannot do without first: those of OpenSession, where
// STAT (the count makes the list of commands) goes with the login.
double TimeRawBatch(const TServer& server, size_t count, bool checkTrips = false) {
    // The time includes connecting and logging in.
    auto start = std::chrono::steady_clock::now();
    auto transport = OpenSession(server, checkTrips);
    // With checkTrips, STAT was already sent with the login, so the batch starts with the
    // messages.
    std::string batch = checkTrips ? std::string() : std::string("STAT\r\n");
    for (size_t i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        // Three commands per message, so a mailbox of 2 gives "LIST 1", "TOP 1 0", "UIDL 1", "LIST
        // 2", "TOP 2 0", "UIDL 2".
        batch += "LIST " + n + "\r\nTOP " + n + " 0\r\nUIDL " + n + "\r\n";
    }
    transport->Write(batch);
    if (!checkTrips) Expect(*transport, "STAT");
    // Answers are read in the order the commands were written; only TOP has a multi-line answer.
    for (size_t i = 1; i <= count; ++i) {
        Expect(*transport, "LIST");
        Expect(*transport, "TOP");
        while (transport->ReadLine(16384) != ".") {
        }
        Expect(*transport, "UIDL");
    }
    transport->Write("QUIT\r\n");
    // Timed before Close, and QUIT's answer is never read, so closing is not counted.
    double seconds = Seconds(start);
    transport->Close();
    return seconds;
}

// "+OK 42 12345" leaves "42 12345" after the first four characters, and stoul stops at the space,
// giving 42.
size_t CountMessages(const TServer& server) {
    auto transport = OpenSession(server);
    transport->Write("STAT\r\n");
    std::string stat = Expect(*transport, "STAT");
    transport->Write("QUIT\r\n");
    transport->Close();
    return std::stoul(stat.substr(4));
}

int Check(const std::map<std::string, std::string>& args) {
    TServer server;
    server.Host = args.count("--host") ? args.at("--host") : "localhost";
    // A missing --port or --login makes at() throw, which main reports with status 1.
    server.Port = std::stoi(args.at("--port"));
    server.Login = args.at("--login");
    const char* password = std::getenv("QM_BENCH_PASSWORD");
    server.Password = password ? password : "";
    server.Security = args.count("--security") ? std::stoi(args.at("--security")) : 2;
    bool skipUnpipelined = args.count("--skip-unpipelined") != 0;
    // A repeat below 1, such as 0, is raised to 1, so there is always at least one run to take the
    // least of.
    const int repeat = args.count("--repeat") ? std::max(1, std::stoi(args.at("--repeat"))) : 1;

    size_t count = CountMessages(server);
    std::printf("mailbox: %zu messages at %s:%d (security %d)\n", count, server.Host.c_str(),
                server.Port, server.Security);
    size_t held = 0;
    // On a shared machine one run says little: the floor and the check take turns, and the
    // ranges and the ratio of the fastest runs are printed.
    std::vector<double> floors, tripFloors, checks;
    // Each run times the plain floor, the floor with the check's round trips, then the pipelined
    // check, so the three share the same moment of machine load.
    for (int run = 0; run < repeat; ++run) {
        floors.push_back(TimeRawBatch(server, count));
        tripFloors.push_back(TimeRawBatch(server, count, true));
        checks.push_back(TimeFullCheck(server, true, held));
        std::printf("run %d: raw batch floor %8.2f s, with the check's round trips %8.2f s, "
                    "pipelined check %8.2f s  (%.2f, %.2f)\n",
                    run + 1, floors.back(), tripFloors.back(), checks.back(),
                    checks.back() / floors.back(), checks.back() / tripFloors.back());
    }
    // Each pair of iterators points to the least and greatest run; the least are used for the
    // ratios.
    const auto [floorMin, floorMax] = std::minmax_element(floors.begin(), floors.end());
    const auto [tripMin, tripMax] = std::minmax_element(tripFloors.begin(), tripFloors.end());
    const auto [checkMin, checkMax] = std::minmax_element(checks.begin(), checks.end());
    double floor = *floorMin;
    double pipelined = *checkMin;
    std::printf("raw batch floor (all commands at once):  %8.2f s  (%.2f to %.2f)\n", floor,
                *floorMin, *floorMax);
    std::printf("  with the check's CAPA and login trips: %8.2f s  (%.2f to %.2f)\n", *tripMin,
                *tripMin, *tripMax);
    std::printf("full check, pipelining on:               %8.2f s  (%.2f to %.2f; %zu messages "
                "held)\n",
                pipelined, *checkMin, *checkMax, held);
    if (!skipUnpipelined) {
        // The unpipelined check runs once, after the loop, and overwrites held with its own count.
        double unpipelined = TimeFullCheck(server, false, held);
        std::printf("full check, pipelining off:              %8.2f s  (%zu messages held)\n",
                    unpipelined, held);
        std::printf("speed-up of pipelining:                  %8.1f x  (goal: at least 20 x)\n",
                    unpipelined / pipelined);
    }
    // Both ratios divide by the fastest runs, so 12 s for the check over a 10 s floor prints 1.20.
    std::printf("pipelined check / floor:                 %8.2f    (goal: at most 1.2)\n",
                pipelined / floor);
    std::printf("pipelined check / floor with its trips:  %8.2f\n", pipelined / *tripMin);
    return 0;
}

// Reads the VmHWM line, such as "VmHWM:   12345 kB": after the first six characters stol skips the
// spaces and stops at " kB", giving 12345. Returns 0 when no such line is found.
long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Parses realistic headers for 10,000 messages into held items, as a check does.
int Memory(size_t count) {
    TQuietHost host;
    TSystemClock clock;
    TEngine engine(host, clock, {"/tmp/", "/tmp/"});
    TAccountItem& account = engine.Config.Accounts.Add();
    long before = PeakRssKiB();
    // uordblks is the number of heap bytes in use; the difference afterwards is what holding the
    // items added.
    size_t heapBefore = mallinfo2().uordblks;
    // One message is reused and cleared on each pass, so only the held items and identifiers keep
    // growing.
    TCurrentMessage message;
    for (size_t i = 0; i < count; ++i) {
        message.Clear();
        std::string n = std::to_string(i);
        message.Headers = {
            "Return-Path: <sender" + n + "@lists.example.org>",
            "Received: from mail.example.org (mail.example.org [192.0.2.1])",
            "\tby mx.example.com with ESMTPS id " + n + "; Wed, 16 Dec 2026 09:30:00 +0100",
            "From: \"Sender Number " + n + "\" <sender" + n + "@example.org>",
            "To: Ann Example <ann@example.com>, Bob <bob@example.com>",
            "Subject: =?UTF-8?Q?Quarterly_report_n=C2=B0_" + n + "?=",
            "Date: Wed, 16 Dec 2026 09:30:00 +0100",
            "Message-ID: <" + n + ".1234567890@mail.example.org>",
            "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=\"b" + n + "\"",
        };
        ParseHeaders(message);
        TMailItem& item = account.Mail.Add();
        item.MsgNum = static_cast<int32_t>(i + 1);
        item.From = message.From.Name;
        item.FromAddress = message.From.Address;
        for (const auto& to : message.Recipients)
            item.To += (item.To.empty() ? "" : ", ") + to.Text();
        item.Subject = message.Subject;
        item.Date = message.RawDate;
        item.MsgID = "46372.3541666667" + message.MsgId;
        item.UID = "000000" + n + "5f1e2d3c";
        // The identifiers are stored in the item and in LastMsgIDs as well, so the heap figure
        // counts both copies.
        account.LastMsgIDs.insert(item.MsgID);
    }
    // Counts every allocation made during the loop, not only the items.
    size_t heap = mallinfo2().uordblks - heapBefore;
    long after = PeakRssKiB();
    std::printf("holding %zu messages: %.1f MiB of heap (%.0f bytes each), peak RSS %.1f MiB "
                "(+%.1f MiB)\n",
                account.Mail.Count(), heap / 1048576.0,
                static_cast<double>(heap) / static_cast<double>(count), after / 1024.0,
                (after - before) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "usage: quillmarsh-bench-check check --port N --login USER [--host H] "
                     "[--security 0-3] [--skip-unpipelined] [--repeat N]\n"
                     "       (password in QM_BENCH_PASSWORD)\n"
                     "       quillmarsh-bench-check memory [COUNT]\n";
        return 2;
    }
    try {
        // "memory" takes an optional count, 10000 when it is left out; the other arguments are not
        // looked at.
        if (args[0] == "memory") return Memory(args.size() > 1 ? std::stoul(args[1]) : 10000);
        std::map<std::string, std::string> options;
        for (size_t i = 1; i < args.size(); ++i) {
            // --skip-unpipelined is the only option without a value; any other name takes the next
            // argument, and a last name with nothing after it is dropped.
            if (args[i] == "--skip-unpipelined") {
                options[args[i]] = "1";
            } else if (i + 1 < args.size()) {
                options[args[i]] = args[i + 1];
                ++i;
            }
        }
        if (args[0] == "check") return Check(options);
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-bench-check: " << error.what() << "\n";
        return 1;
    }
    // An unknown first word exits with 2 without printing the usage.
    return 2;
}
