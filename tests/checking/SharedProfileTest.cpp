// Several programs on one profile: each check holds the profile, waits a bounded time for
// another program that has it, reads again what the other changed, and cleans up after a
// check that was killed; and a junk copy that failed is tried again by the next check.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "config/uSeenCache.h"
#include "core/uProfileLock.h"
#include "filtering/uJunkStore.h"

#include "support/TFakeAccountTest.h"
#include "support/TSmtpSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::TFakeProtocol;
namespace fs = std::filesystem;

class SharedProfile : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        Work().Login = "ann@example.org";
        Work().SMTPServer = "127.0.0.1";
        Work().SMTPPort = smtp.Port();
        Work().SMTPSecurity = 0;
        engine.Filter.Autorespond.AutorespondID = "4711";
        engine.Config.Options.TimeOut = 5;
    }
    test::TSmtpSink smtp; // receives the challenges
    void Deliver(const std::string& from, const std::string& subject) {
        std::string uid = "u" + std::to_string(++delivered);
        fake.Mailbox.push_back({uid, TFakeProtocol::MakeMessage(from, subject, uid)});
    }
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    // A second program on the same profile, started now: the account and its junk index as
    // read from disk.
    std::unique_ptr<TEngine> SecondProgram() {
        auto second = std::make_unique<TEngine>(host, clock, engine.Env.Folders);
        second->Config.ProtocolTable.push_back({"Fake", 110, &fake});
        second->Filter.Autorespond = engine.Filter.Autorespond;
        TAccountItem& account = second->Config.Accounts.Add();
        const TAccountId id = account.Id; // the identity its own list gave it
        account = AccountSettings(Work());
        account.Id = id;
        BindProtocol(second->Config, second->Config.Account(second->Config.IdAt(1)));
        LoadJunkIndex(second->Config, second->Config.IdAt(1));
        return second;
    }
    std::string LockFile() const { return folder.File("quillmarsh.lock"); }
    int delivered = 0;
};

// Two long-lived programs junk mail in turn: the second reads the index the first wrote
// before it adds to it, so neither program's entries are lost and no name is used twice.
TEST_F(SharedProfile, ProgramsJunkingInTurnKeepEachOthersEntries) {
    std::unique_ptr<TEngine> second = SecondProgram(); // running since before the first check
    Deliver("mallory@example.com", "offer");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_TRUE(fake.Mailbox.empty());
    Deliver("mallory@example.com", "offer"); // the same sender, subject and day: the same base
    CheckAccount(*second, second->Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());

    ASSERT_EQ(second->Config.Account(second->Config.IdAt(1)).JunkList.size(), 2u);
    const std::string first =
        second->Config.Account(second->Config.IdAt(1)).JunkList.back().FileName;
    const std::string next =
        second->Config.Account(second->Config.IdAt(1)).JunkList.front().FileName;
    EXPECT_NE(first, next);
    EXPECT_EQ(folder.Read("Accounts/Work.dat").size(), 2 * kJunkRecordSize);
    EXPECT_TRUE(folder.Exists("Junk/" + first));
    EXPECT_TRUE(folder.Exists("Junk/" + next));

    // And the first program, in turn, sees the second's entry before its next check.
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(Work().JunkList.size(), 2u);
    EXPECT_EQ(folder.Read("Accounts/Work.dat").size(), 2 * kJunkRecordSize);
}

// While another program has the profile, a check waits with the events running, then
// says which process has it; it has not touched the server. Once free, it goes through.
TEST_F(SharedProfile, ACheckWaitsForTheProfileAndNamesTheProcessThatHasIt) {
    engine.Env.ProfileWait = 300ms;
    Deliver("mallory@example.com", "offer");
    TProfileLock other(LockFile());
    auto held = other.Acquire({}, 1s);
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_TRUE(Work().HasError);
    EXPECT_NE(Work().Status.find("Another process (process id " + std::to_string(::getpid()) +
                                 ") is using this profile"),
              std::string::npos)
        << Work().Status;
    EXPECT_GT(host.ProcessEventsCalls, 1);
    EXPECT_TRUE(fake.Calls.empty());
    EXPECT_EQ(fake.Mailbox.size(), 1u);

    held.Release();
    EXPECT_FALSE(CheckAccount(engine, engine.Config.IdAt(1), true).Failed());
    EXPECT_FALSE(Work().HasError) << Work().Status;
    EXPECT_TRUE(fake.Mailbox.empty());
}

// Stop ends the wait for the profile as it ends a check.
TEST_F(SharedProfile, StopEndsTheWaitForTheProfile) {
    engine.Env.ProfileWait = 30s;
    TProfileLock other(LockFile());
    auto held = other.Acquire({}, 1s);
    host.OnProcessEvents = [&] { StopChecking(engine.Config); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(Work().Status.rfind("User Aborted.", 0), 0u) << Work().Status;
    EXPECT_TRUE(fake.Calls.empty());
}

// A killed check leaves temporary files holding mail text: the next check removes those of
// this program's own pattern, and nothing else.
TEST_F(SharedProfile, ACheckRemovesTheTemporaryFilesOfAKilledOne) {
    const std::vector<std::string> stale = {"Junk/.qm-Ab12Cd", "Junk/.qm-000000",
                                            "Accounts/.qm-zzZZ99"};
    const std::vector<std::string> kept = {
        "Junk/notes.txt",   "Junk/.qm-Ab12Cd.txt", "Junk/.qm-abc", "Junk/.qm-AbCdEfG",
        "Junk/x.qm-Ab12Cd", "Junk/.qm-Ab 2Cd",     ".qm-Data01"};
    fs::create_directories(folder.File("Junk/.qm-Fold01"));
    fs::create_directories(folder.File("Accounts"));
    for (const auto& name : stale)
        folder.Write(name, "From: mallory@example.com\r\n");
    for (const auto& name : kept)
        folder.Write(name, "kept");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    for (const auto& name : stale)
        EXPECT_FALSE(folder.Exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(folder.Exists(name)) << name;
    EXPECT_TRUE(fs::is_directory(folder.File("Junk/.qm-Fold01")));
}

// A junk copy that could not be written leaves the message on the server; once the store
// can be written again, the next check of the same program junks it.
TEST_F(SharedProfile, AJunkCopyThatFailedIsTriedAgainByTheNextCheck) {
    folder.Write("Junk", "a file where the junk folder belongs");
    Deliver("mallory@example.com", "offer");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(fake.Mailbox.size(), 1u);
    EXPECT_EQ(Work().Status.rfind("Junk store not writable: ", 0), 0u) << Work().Status;

    fs::remove(folder.File("Junk"));
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    ASSERT_EQ(Work().JunkList.size(), 1u);
    EXPECT_TRUE(folder.Exists("Junk/" + Work().JunkList.front().FileName));
    EXPECT_EQ(smtp.Recipients(), std::vector<std::string>{"mallory@example.com"});
    EXPECT_FALSE(Work().HasError) << Work().Status;
}

// The junk index written at the end of a check cannot be written: the check says so, and
// the list in memory is written by the next check once it can be.
TEST_F(SharedProfile, AJunkIndexNotSavedAtTheEndIsReportedAndWrittenLater) {
    TJunkEntry entry;
    entry.FileName = "kept.txt";
    entry.FromAddress = "eve@example.com";
    Work().JunkList.push_front(entry);
    folder.Write("Accounts", "a file where the Accounts folder belongs");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_TRUE(Work().HasError);
    EXPECT_EQ(Work().Status.rfind("Junk store not writable: ", 0), 0u) << Work().Status;
    EXPECT_FALSE(Work().LastCheck.JunkStoreError.empty());
    EXPECT_FALSE(Work().LastCheck.Completed);
    ASSERT_EQ(Work().JunkList.size(), 1u);

    fs::remove(folder.File("Accounts"));
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_FALSE(Work().HasError) << Work().Status;
    EXPECT_EQ(folder.Read("Accounts/Work.dat").size(), kJunkRecordSize);
}

// Each program marks messages viewed; the one that saves last keeps the other's marks.
TEST_F(SharedProfile, ViewedMarksOfBothProgramsAreKept) {
    engine.Config.Options.RememberViewed = true;
    std::unique_ptr<TEngine> second = SecondProgram();
    second->Config.Options.RememberViewed = true;
    Work().ViewedMsgIDs = {"one"};
    second->Config.Account(second->Config.IdAt(1)).ViewedMsgIDs = {"two"};
    SaveViewed(second->Config);
    SaveViewed(engine.Config);
    EXPECT_EQ(folder.Read("Account_1.ids"), "one\r\ntwo\r\n");
}

} // namespace
} // namespace qm
