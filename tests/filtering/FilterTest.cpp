// The filtering pipeline through whole checks: the lists, the challenge reply, the junk
// store, the rules and their fixed order, and the program action.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uColorText.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "filtering/uChallengeRecord.h"
#include "filtering/uFilter.h"
#include "filtering/uJunkStore.h"
#include "filtering/uProgramAction.h"
#include "notify/uTray.h"

#include "support/TFakeAccountTest.h"
#include "support/TRecordingHost.h"
#include "support/TSmtpSink.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace qm {
namespace {

using test::TFakeProtocol;

class Filtering : public test::TFakeAccountTest {
protected:
    void SetUp() override {
        AddAccount("Work");
        Work().Login = "ann@example.org";
        Work().SMTPServer = "127.0.0.1";
        Work().SMTPPort = smtp.Port();
        Work().SMTPSecurity = 0;
        engine.Filter.Autorespond.AutorespondID = "4711";
        engine.Config.Options.LogRules = true;
        engine.Config.Options.TimeOut = 5;
    }
    test::TSmtpSink smtp; // receives the challenges
    void Deliver(const std::string& from, const std::string& subject) {
        std::string uid = "u" + std::to_string(fake.Mailbox.size() + 1);
        fake.Mailbox.push_back({uid, TFakeProtocol::MakeMessage(from, subject, uid)});
    }
    TRuleItem& AddRule(const std::string& name, uint8_t area, uint8_t func,
                       const std::string& text) {
        TRuleItem& rule = engine.Filter.Rules.Add();
        rule.Name = name;
        rule.Enabled = true;
        rule.Area = area;
        rule.Func = func;
        rule.Text = text;
        return rule;
    }
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    // An engine as a program started anew over the folder would have: the account's
    // settings and its junk index as read from disk, nothing else held.
    std::unique_ptr<TEngine> Restart(const std::string& path) {
        auto restarted = std::make_unique<TEngine>(host, clock, TFolders{path, path});
        restarted->Config.ProtocolTable.push_back({"Fake", 110, &fake});
        TAccountItem& account = restarted->Config.Accounts.Add();
        const TAccountId id = account.Id; // the identity its own list gave it
        account = Work();
        account.Id = id;
        restarted->Config.Account(restarted->Config.IdAt(1)).Mail.Clear();
        BindProtocol(restarted->Config, restarted->Config.Account(restarted->Config.IdAt(1)));
        LoadJunkIndex(restarted->Config, restarted->Config.IdAt(1));
        return restarted;
    }
    bool Called(const std::string& call) const {
        return std::find(fake.Calls.begin(), fake.Calls.end(), call) != fake.Calls.end();
    }
    std::string Log() const { return folder.Read("Rules.log"); }
    // Filters the one delivered message through a whole check and returns its item as the
    // filtering left it (before any deletion).
    TMailItem FilterOne() {
        TMailItem seen;
        fake.OnCall = [&](const std::string& call) {
            if (call.rfind("DELE", 0) == 0 || call == "RETR 1")
                if (const TMailItem* item = Work().Mail.FindByMsgNum(1)) seen = *item;
        };
        CheckAccount(engine, engine.Config.IdAt(1), true);
        if (const TMailItem* item = Work().Mail.FindByMsgNum(1)) seen = *item;
        return seen;
    }
};

TEST_F(Filtering, UnknownSenderGoesToTheJunkStoreBeforeLeavingTheServer) {
    Deliver("Mallory <mallory@example.com>", "Buy now");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(Work().JunkList.size(), 1u);
    const TJunkEntry& entry = Work().JunkList.front();
    EXPECT_EQ(entry.FromAddress, "mallory@example.com");
    EXPECT_EQ(entry.Subject, "Buy now");
    std::string stored = test::TTempFolder::ReadPath(JunkFilePath(engine.Filter, entry));
    EXPECT_NE(stored.find("Subject: Buy now"), std::string::npos);
    // The copy was taken before the deletion, and the deletion happened.
    auto retr = std::find(fake.Calls.begin(), fake.Calls.end(), "RETR 1");
    auto dele = std::find(fake.Calls.begin(), fake.Calls.end(), "DELE 1");
    ASSERT_NE(retr, fake.Calls.end());
    ASSERT_NE(dele, fake.Calls.end());
    EXPECT_LT(retr, dele);
    EXPECT_TRUE(Work().Status.find("message(s) deleted.") != std::string::npos) << Work().Status;
}

TEST_F(Filtering, AllowedSenderStaysAndIsProtected) {
    engine.Filter.Lists.AllowList = {"*@friends.example"};
    Deliver("Ann <ann@friends.example>", "hi");
    TMailItem item = FilterOne();
    EXPECT_TRUE(item.OnAllowList);
    EXPECT_TRUE(item.Protected);
    EXPECT_TRUE(Work().JunkList.empty());
    EXPECT_FALSE(Called("DELE 1"));
}

struct TReplyCase {
    const char* subject;
    bool allowed;
};

class ChallengeReply : public Filtering, public ::testing::WithParamInterface<TReplyCase> {};

TEST_P(ChallengeReply, OnlyTheExactIdIsACorrectReply) {
    Deliver("bob@example.com", GetParam().subject);
    FilterOne();
    bool allowed = GetParam().allowed;
    EXPECT_EQ(engine.Filter.Lists.AllowList == std::vector<std::string>{"bob@example.com"},
              allowed);
    EXPECT_EQ(Work().JunkList.empty(), allowed);
    EXPECT_EQ(folder.Exists("WhiteList.dat"), allowed);
}

INSTANTIATE_TEST_SUITE_P(Filtering, ChallengeReply,
                         ::testing::Values(TReplyCase{"4711", true}, TReplyCase{"Re: 4711", false},
                                           TReplyCase{"47110", false}),
                         [](const auto& testCase) {
                             return "Case" + std::to_string(testCase.index);
                         });

TEST_F(Filtering, BlockListDeletesOrMarksSpam) {
    engine.Filter.Lists.BlockList = {"*@spam.example"};
    Deliver("x@spam.example", "offer");
    TMailItem item = FilterOne();
    EXPECT_TRUE(Called("DELE 1"));
    EXPECT_TRUE(Work().JunkList.empty());
    EXPECT_NE(Log().find("DELETE"), std::string::npos) << Log();

    engine.Config.Options.BlackListSpam = true;
    fake.Calls.clear();
    Deliver("x@spam.example", "offer");
    item = FilterOne();
    EXPECT_TRUE(item.Spam);
    EXPECT_TRUE(item.Ignored);
    EXPECT_FALSE(Called("DELE 1"));
}

TEST_F(Filtering, SenderOnBothListsCountsAsAllowed) {
    engine.Filter.Lists.AllowList = {"bob@example.com"};
    engine.Filter.Lists.BlockList = {"bob@example.com"};
    Deliver("bob@example.com", "hello");
    TMailItem item = FilterOne();
    EXPECT_TRUE(item.Protected);
    EXPECT_FALSE(Called("DELE 1"));
    EXPECT_TRUE(Work().JunkList.empty());
}

TEST_F(Filtering, ProtectRuleShieldsFromTheBlockListButNotFromTheChallenge) {
    engine.Filter.Lists.BlockList = {"boss@example.com"};
    AddRule("Boss", 6, 1, "boss@example.com").Protect = true;
    Deliver("boss@example.com", "meeting");
    FilterOne();
    EXPECT_FALSE(Called("DELE 1"));
    EXPECT_EQ(Log().find("DELETE"), std::string::npos) << Log();
    EXPECT_NE(Log().find("PROTECT"), std::string::npos) << Log();

    // A sender on neither list is still challenged and junked.
    engine.Filter.Lists.BlockList.clear();
    fake.Calls.clear();
    Work().Mail.Clear();
    FilterOne();
    EXPECT_TRUE(Called("DELE 1"));
    EXPECT_EQ(Work().JunkList.size(), 1u);
}

TEST_F(Filtering, RuleOrderDecidesBetweenDeleteAndImportant) {
    // A blocked sender marked as spam is neither protected nor junked: the rules decide.
    engine.Filter.Lists.BlockList = {"carol@example.com"};
    engine.Config.Options.BlackListSpam = true;
    for (bool deleteFirst : {true, false}) {
        engine.Filter.Rules.Clear();
        fake.Mailbox.clear();
        fake.Calls.clear();
        Work().Mail.Clear();
        auto addDelete = [&] { AddRule("A", 2, 0, "report").Delete = true; };
        auto addImportant = [&] { AddRule("B", 2, 0, "report").Important = true; };
        if (deleteFirst) {
            addDelete();
            addImportant();
        } else {
            addImportant();
            addDelete();
        }
        Deliver("carol@example.com", "weekly report");
        TMailItem item = FilterOne();
        EXPECT_EQ(Called("DELE 1"), deleteFirst);
        EXPECT_TRUE(item.Important);
        EXPECT_FALSE(item.Spam) << "important clears the block list's spam mark";
    }
}

TEST_F(Filtering, OneRuleDeletesAndMarksImportantButNotSpam) {
    engine.Filter.Lists.BlockList = {"dave@example.com"};
    engine.Config.Options.BlackListSpam = true;
    TRuleItem& rule = AddRule("All", 6, 1, "dave@example.com");
    rule.Delete = rule.Important = rule.Spam = true;
    Deliver("dave@example.com", "x");
    TMailItem item = FilterOne();
    EXPECT_TRUE(Called("DELE 1"));
    EXPECT_TRUE(item.Important);
    EXPECT_FALSE(item.Spam);
}

TEST_F(Filtering, FirstSoundRuleChoosesTheSound) {
    engine.Filter.Lists.AllowList = {"*"};
    AddRule("One", 2, 0, "news").Wav = "one.wav";
    AddRule("Two", 2, 0, "news").Wav = "two.wav";
    Deliver("eve@example.com", "news");
    FilterOne();
    EXPECT_EQ(host.Sounds, (std::vector<std::string>{"one.wav"}));
    std::string log = Log();
    EXPECT_NE(log.find("One"), std::string::npos) << log;
    EXPECT_NE(log.find("Two"), std::string::npos) << log;
}

// A rule's program (here a document) is started for the message, and its actions are logged in
// their order.
TEST_F(Filtering, RuleProgramStartsAndItsActionsAreLoggedInOrder) {
    engine.Filter.Lists.AllowList = {"*"};
    TRuleItem& rule = AddRule("Run", 2, 0, "news");
    rule.Ignore = true;
    rule.EXE = "notes.txt"; // a document: opened, not run
    Deliver("eve@example.com", "news");
    EXPECT_TRUE(FilterOne().Ignored);
    EXPECT_EQ(host.Documents, std::vector<std::string>{"notes.txt"});
    std::string log = Log();
    ASSERT_NE(log.find("\tEXE\tRun"), std::string::npos) << log;
    EXPECT_LT(log.find("\tIGNORE\tRun"), log.find("\tEXE\tRun")) << log;
}

TEST_F(Filtering, MessageWithoutSenderIsKeptWhenItsCopyCannotBeStored) {
    fake.Mailbox.push_back({"u1", "Subject: no sender\r\n\r\nbody\r\n"});
    fake.FailRetr = true;
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_FALSE(Called("DELE 1"));
    EXPECT_TRUE(Work().JunkList.empty());
}

TEST_F(Filtering, ConnectionCutDuringTheCopyKeepsTheMessage) {
    Deliver("mallory@example.com", "hello");
    fake.OnCall = [&](const std::string& call) {
        if (call == "RETR 1") {
            fake.IsConnected = false;
            throw ENetworkError("Connection closed");
        }
    };
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_FALSE(Called("DELE 1"));
    EXPECT_TRUE(Work().JunkList.empty());
}

// A message without a sender leaves the server, so it must leave a copy behind whatever
// the lists say: a "*" entry matches the empty address too.
TEST_F(Filtering, MessageWithoutSenderLeavesItsCopyWhateverTheLists) {
    struct TCase {
        std::vector<std::string> allow, block;
    };
    for (const TCase& c : {TCase{{"*"}, {}}, TCase{{}, {"*"}}, TCase{{"*"}, {"*"}}}) {
        fake.Mailbox = {{"u1", "Subject: no sender\r\n\r\nbody\r\n"}};
        fake.Calls.clear();
        Work().JunkList.clear();
        engine.Filter.Lists.AllowList = c.allow;
        engine.Filter.Lists.BlockList = c.block;
        CheckAccount(engine, engine.Config.IdAt(1), true);
        SCOPED_TRACE("allow " + std::to_string(c.allow.size()) + " block " +
                     std::to_string(c.block.size()));
        EXPECT_TRUE(fake.Mailbox.empty());
        ASSERT_EQ(Work().JunkList.size(), 1u);
        EXPECT_EQ(test::TTempFolder::ReadPath(JunkFilePath(engine.Filter, Work().JunkList.front())),
                  "Subject: no sender\r\n\r\nbody\r\n");
        auto retr = std::find(fake.Calls.begin(), fake.Calls.end(), "RETR 1");
        EXPECT_LT(retr, std::find(fake.Calls.begin(), fake.Calls.end(), "DELE 1"));
    }
}

// An empty ID (an old settings file may hold one) must not make every message without a
// subject a correct reply.
TEST_F(Filtering, BlankChallengeIdAcceptsNoReply) {
    for (const char* id : {"", "  "}) {
        engine.Filter.Autorespond.AutorespondID = id;
        fake.Mailbox.clear();
        Deliver("bob@example.com", id);
        CheckAccount(engine, engine.Config.IdAt(1), true);
        EXPECT_TRUE(engine.Filter.Lists.AllowList.empty()) << "id '" << id << "'";
        EXPECT_TRUE(fake.Mailbox.empty());
    }
    EXPECT_EQ(Work().JunkList.size(), 2u);
}

// The junk index is on disk before the first deletion: a check killed after its DELE
// leaves copies that the junk list still shows.
TEST_F(Filtering, JunkIndexIsDurableBeforeAnyDeletion) {
    Deliver("mallory@example.com", "one");
    Deliver("eve@example.com", "two");
    std::string indexAtDele;
    fake.OnCall = [&](const std::string& call) {
        if (call.rfind("DELE", 0) == 0 && indexAtDele.empty())
            indexAtDele = folder.Read("Accounts/Work.dat");
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(indexAtDele.size(), 2 * kJunkRecordSize);
}

// The deletion after the junking does not happen (a kill, a cut connection): the next
// check, in a program started anew, deletes the messages without a second copy or a
// second challenge.
TEST_F(Filtering, InterruptedDeletionIsFinishedWithoutSecondCopyOrChallenge) {
    Deliver("mallory@example.com", "one");
    Deliver("eve@example.com", "two");
    int connects = 0;
    fake.OnCall = [&](const std::string& call) {
        if (call == "CONNECT" && ++connects == 2) fake.ConnectError = "cut";
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(fake.Mailbox.size(), 2u);
    ASSERT_EQ(smtp.Recipients().size(), 2u);
    fake.OnCall = nullptr;
    fake.ConnectError.clear();
    fake.Calls.clear();

    std::unique_ptr<TEngine> started = Restart(folder.Path());
    TEngine& restarted = *started;
    CheckAccount(restarted, restarted.Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_FALSE(Called("RETR 1"));
    EXPECT_FALSE(Called("RETR 2"));
    EXPECT_EQ(smtp.Recipients().size(), 2u);
    ASSERT_EQ(restarted.Config.Account(restarted.Config.IdAt(1)).JunkList.size(), 2u);
    for (const TJunkEntry& entry : restarted.Config.Account(restarted.Config.IdAt(1)).JunkList)
        EXPECT_TRUE(std::filesystem::exists(JunkFilePath(restarted.Filter, entry)))
            << entry.FileName;
    // The record forgets messages once they are gone from the server.
    CheckAccount(restarted, restarted.Config.IdAt(1), true);
    EXPECT_FALSE(folder.Exists("Accounts/Work.junked"));
}

// Without Safe Delete the identifiers are fetched all the same: a deletion cut short is
// finished by the next check without a second copy or a second challenge.
TEST_F(Filtering, WithoutSafeDeleteAnInterruptedDeletionIsFinishedOnce) {
    engine.Config.Options.SafeDelete = false;
    Deliver("mallory@example.com", "one");
    Deliver("eve@example.com", "two");
    int connects = 0;
    fake.OnCall = [&](const std::string& call) {
        if (call == "CONNECT" && ++connects == 2) fake.ConnectError = "cut";
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(fake.Mailbox.size(), 2u);
    EXPECT_TRUE(Called("UIDL 1"));
    fake.OnCall = nullptr;
    fake.ConnectError.clear();
    fake.Calls.clear();

    std::unique_ptr<TEngine> started = Restart(folder.Path());
    started->Config.Options.SafeDelete = false;
    CheckAccount(*started, started->Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_FALSE(Called("RETR 1"));
    EXPECT_FALSE(Called("RETR 2"));
    EXPECT_EQ(smtp.Recipients().size(), 2u);
    EXPECT_EQ(started->Config.Account(started->Config.IdAt(1)).JunkList.size(), 2u);
}

// A check killed while it writes the copies leaves no file that the next check does not
// list: the next check writes the copies again under the same names.
TEST_F(Filtering, CopiesCutShortAreWrittenAgainUnderTheirNames) {
    Deliver("mallory@example.com", "one");
    Deliver("eve@example.com", "two");
    struct TKilled {};
    fake.OnCall = [&](const std::string& call) {
        if (call == "RETR 2") throw TKilled();
    };
    EXPECT_THROW(CheckAccount(engine, engine.Config.IdAt(1), true), TKilled);
    fake.OnCall = nullptr;
    fake.IsConnected = false;

    std::unique_ptr<TEngine> started = Restart(folder.Path());
    TEngine& restarted = *started;
    CheckAccount(restarted, restarted.Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_EQ(restarted.Config.Account(restarted.Config.IdAt(1)).JunkList.size(), 2u);
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder.Path() + "Junk")) {
        (void)file;
        ++files;
    }
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(smtp.Recipients().size(), 2u);
}

// Messages whose identifiers repeat cannot be deleted safely: they are not junked, so no
// check copies and challenges them again and again.
TEST_F(Filtering, MessagesSharingAnIdentifierAreNotJunked) {
    for (const char* from : {"mallory@example.com", "eve@example.com"})
        fake.Mailbox.push_back({"same", TFakeProtocol::MakeMessage(from, "hi", from)});
    Deliver("carl@example.com", "own identifier");
    for (int check = 0; check < 2; ++check) {
        CheckAccount(engine, engine.Config.IdAt(1), true);
        EXPECT_EQ(fake.Mailbox.size(), 2u);
        EXPECT_EQ(Work().JunkList.size(), 1u);
        EXPECT_EQ(smtp.Recipients(), std::vector<std::string>{"carl@example.com"});
    }
}

// A junk store that cannot be written keeps the mail on the server, leaves no stray copy,
// and says why.
TEST_F(Filtering, UnwritableJunkStoreKeepsTheMailAndSaysWhy) {
    for (const char* blocker : {"Junk", "Accounts"}) {
        SCOPED_TRACE(blocker);
        test::TTempFolder place;
        std::unique_ptr<TEngine> started = Restart(place.Path());
        TEngine& other = *started;
        place.Write(blocker, "a file where a folder belongs");
        fake.Mailbox.clear();
        Deliver("mallory@example.com", "one");
        CheckAccount(other, other.Config.IdAt(1), true);
        EXPECT_EQ(fake.Mailbox.size(), 1u);
        EXPECT_TRUE(other.Config.Account(other.Config.IdAt(1)).JunkList.empty());
        EXPECT_TRUE(other.Config.Account(other.Config.IdAt(1)).HasError);
        EXPECT_EQ(
            other.Config.Account(other.Config.IdAt(1)).Status.rfind("Junk store not writable: ", 0),
            0u)
            << other.Config.Account(other.Config.IdAt(1)).Status;
        EXPECT_TRUE(smtp.Recipients().empty());
        if (std::string(blocker) == "Accounts") {
            EXPECT_TRUE(std::filesystem::is_empty(place.Path() + "Junk"));
        }
    }
}

// A challenge that cannot be sent is counted, named in the status and logged; the check
// itself went through, so the account is not in error and the tray shows its count.
TEST_F(Filtering, UnsentChallengesAreCountedAndNamed) {
    engine.Filter.Lists.AllowList = {"ann@friends.example"};
    for (const char* reply : {"", "550 5.1.1 no such user"}) {
        SCOPED_TRACE(reply);
        fake.Mailbox.clear();
        Work().SMTPServer = *reply ? "127.0.0.1" : "";
        smtp.RefuseRecipients(reply);
        Deliver("ann@friends.example", "stays");
        for (const char* from : {"mallory@example.com", "eve@example.com", "carl@example.com"})
            Deliver(from, "junk");
        CheckAccount(engine, engine.Config.IdAt(1), true);
        EXPECT_EQ(fake.Mailbox.size(), 1u); // the copies are kept: the mail may leave
        EXPECT_EQ(Work().ChallengesFailed, 3);
        EXPECT_FALSE(Work().HasError);
        EXPECT_EQ(Work().Status.rfind("Challenge not sent: 3 challenge(s) could not be sent", 0),
                  0u)
            << Work().Status;
        EXPECT_NE(Work().Status.find(*reply ? "550" : "no outgoing mail server is set"),
                  std::string::npos);
        EXPECT_NE(Log().find("CHALLENGE NOT SENT"), std::string::npos) << Log();
        EXPECT_EQ(ComposeTray(engine).View.Images,
                  std::vector<TTrayImage>{TTrayImage::CountIcon(1, AccountColor(Work().Color))});
        clock.Value += 2; // the next senders are new to the challenge interval
    }
}

// What a check did is kept on the account, each kind of removal counted apart, and starts
// afresh at the next check.
TEST_F(Filtering, CheckSummaryCountsWhatTheCheckDid) {
    engine.Filter.Lists.AllowList = {"ann@friends.example"};
    engine.Filter.Lists.BlockList = {"*@spam.example"};
    AddRule("Reports", 2, 0, "report").Delete = true;
    Deliver("ann@friends.example", "hi");
    Deliver("x@spam.example", "offer");
    Deliver("mallory@example.com", "buy now");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    const TCheckSummary& first = Work().LastCheck;
    EXPECT_EQ(first.Junked, 1);
    EXPECT_EQ(first.DeletedAsBlocked, 1);
    EXPECT_EQ(first.DeletedByRule, 0);
    EXPECT_EQ(first.ChallengesSent, 1);
    EXPECT_EQ(first.ChallengesNotSent, 0);
    EXPECT_TRUE(first.JunkStoreError.empty());
    EXPECT_TRUE(first.Completed);

    // A blocked sender only marked as spam is left to the rules.
    engine.Config.Options.BlackListSpam = true;
    Work().SMTPServer.clear();
    Deliver("y@spam.example", "weekly report");
    Deliver("eve@example.com", "hello");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    const TCheckSummary& second = Work().LastCheck;
    EXPECT_EQ(second.Junked, 1);
    EXPECT_EQ(second.DeletedAsBlocked, 0);
    EXPECT_EQ(second.DeletedByRule, 1);
    EXPECT_EQ(second.ChallengesSent, 0);
    ASSERT_EQ(second.ChallengesFailed.size(), 1u);
    EXPECT_EQ(second.ChallengesNotSent, 1);
    EXPECT_EQ(second.ChallengesFailed[0].To, "eve@example.com");
    EXPECT_NE(second.ChallengesFailed[0].Reason.find("no outgoing mail server"), std::string::npos);
    EXPECT_FALSE(second.ChallengesFailed[0].Permanent);
    EXPECT_TRUE(second.Completed);
}

// With a challenge interval a sender gets one challenge however many of its messages are
// junked, in one check or in the checks within the interval; all its mail is junked.
TEST_F(Filtering, OneChallengePerSenderWithinTheInterval) {
    ASSERT_EQ(engine.Config.Options.ChallengeInterval, 24);
    for (int i = 0; i < 10; ++i)
        Deliver(i % 2 ? "Mallory@Example.COM" : "mallory@example.com", "m" + std::to_string(i));
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_EQ(Work().JunkList.size(), 10u);
    EXPECT_EQ(smtp.Recipients().size(), 1u);
    EXPECT_EQ(Work().ChallengesFailed, 0);
    EXPECT_TRUE(folder.Exists("Accounts/Work.challenged"));

    clock.Value += 23.0 / 24; // still within the interval
    Deliver("MALLORY@example.com", "later");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(Work().JunkList.size(), 11u);
    EXPECT_EQ(smtp.Recipients().size(), 1u);

    clock.Value += 2.0 / 24; // the interval has passed
    Deliver("mallory@example.com", "next day");
    Deliver("mallory@example.com", "next day again");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(smtp.Recipients().size(), 2u);
}

TEST_F(Filtering, ChallengeIntervalZeroChallengesEveryMessage) {
    engine.Config.Options.ChallengeInterval = 0;
    for (int i = 0; i < 3; ++i)
        Deliver("mallory@example.com", "m" + std::to_string(i));
    CheckAccount(engine, engine.Config.IdAt(1), true);
    Deliver("mallory@example.com", "again");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_EQ(smtp.Recipients().size(), 4u);
    EXPECT_FALSE(folder.Exists("Accounts/Work.challenged"));
}

// The outgoing server goes away after four of ten challenges, sent over four parallel
// connections: the other six are counted and named, and the next check sends exactly those.
TEST_F(Filtering, OutgoingServerStoppingHalfwayCountsFailuresAndSendsNothingTwice) {
    ASSERT_EQ(engine.Config.Options.SMTPConnections, 4);
    std::vector<std::string> senders;
    for (int i = 0; i < 10; ++i) {
        senders.push_back("sender" + std::to_string(i) + "@example.com");
        Deliver(senders.back(), "m" + std::to_string(i));
    }
    smtp.StopAfter(4);
    // The deletion fails, so every message is still on the server for the next check.
    int connects = 0;
    fake.OnCall = [&](const std::string& call) {
        if (call == "CONNECT" && ++connects == 2) fake.ConnectError = "cut";
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_EQ(fake.Mailbox.size(), 10u);
    const std::vector<std::string> first = smtp.Recipients();
    EXPECT_EQ(first.size(), 4u);
    // (The account's count is the re-check's after the failed deletion; the log keeps all.)
    const std::string log = Log();
    size_t notSent = 0;
    for (size_t at = 0; (at = log.find("CHALLENGE NOT SENT", at)) != std::string::npos; ++at)
        ++notSent;
    EXPECT_EQ(notSent, 6u) << log;
    fake.OnCall = nullptr;
    fake.ConnectError.clear();

    test::TSmtpSink restarted;
    Work().SMTPPort = restarted.Port();
    std::unique_ptr<TEngine> started = Restart(folder.Path());
    clock.Value += 11.0 / 1440; // the pause after a failed try
    CheckAccount(*started, started->Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_EQ(started->Config.Account(started->Config.IdAt(1)).ChallengesFailed, 0);
    std::vector<std::string> all = first;
    for (const std::string& recipient : restarted.Recipients())
        all.push_back(recipient);
    std::sort(all.begin(), all.end());
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(all, senders); // each exactly once
}

// A challenge that met a temporary failure (4xx, no server) is sent by a later check once the
// server takes it, after its message left the server, and only once; one refused for good
// (5xx) is never tried again; three failed tries are all.
TEST_F(Filtering, UnsentChallengesAreTriedAgainBoundedAndNeverTwice) {
    const int sinkPort = smtp.Port();
    int closedPort = 0;
    {
        test::TSmtpSink gone; // its port is closed once it is gone
        closedPort = gone.Port();
    }
    struct {
        const char* name;
        const char* reply; // to RCPT; empty: the server is down
        bool retried;
    } cases[] = {
        {"4xx", "451 4.3.0 try again later", true},
        {"down", "", true},
        {"5xx", "550 5.1.1 no such user", false},
    };
    const std::string unsentFile = "Accounts/Work.unsent";
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sender = "stranger" + std::to_string(++round) + "@example.com";
        const size_t before = smtp.Recipients().size();
        Work().SMTPPort = *c.reply ? sinkPort : closedPort;
        smtp.RefuseRecipients(c.reply);
        Deliver(sender, "hello");
        Deliver(sender, "hello again"); // one challenge per sender within the interval
        CheckAccount(engine, engine.Config.IdAt(1), true);
        EXPECT_TRUE(fake.Mailbox.empty()); // junked; the challenge is owed all the same
        EXPECT_EQ(Work().ChallengesFailed, 1);
        EXPECT_EQ(Work().LastCheck.ChallengesNotSent, 1);
        EXPECT_EQ(folder.Exists(unsentFile), c.retried);

        Work().SMTPPort = sinkPort;
        smtp.RefuseRecipients("");
        CheckAccount(engine, engine.Config.IdAt(1), true); // within the pause: not yet
        EXPECT_EQ(smtp.Recipients().size(), before);
        clock.Value += 11.0 / 1440;
        CheckAccount(engine, engine.Config.IdAt(1), true);
        const size_t expected = before + (c.retried ? 1 : 0);
        ASSERT_EQ(smtp.Recipients().size(), expected);
        if (c.retried) {
            EXPECT_EQ(smtp.Recipients().back(), sender);
        }
        EXPECT_FALSE(folder.Exists(unsentFile));
        EXPECT_EQ(Work().ChallengesFailed, 0);
        clock.Value += 2.0 / 24;
        CheckAccount(engine, engine.Config.IdAt(1), true);
        EXPECT_EQ(smtp.Recipients().size(), expected); // never a second one
        EXPECT_EQ(Work().JunkList.size(), 2u * static_cast<size_t>(round));
        clock.Value += 1; // past the interval
    }
}

// Three temporary failures are all: the challenge is dropped and never sent.
TEST_F(Filtering, AChallengeIsTriedThreeTimesAtMost) {
    smtp.RefuseRecipients("421 4.3.2 shutting down");
    Deliver("mallory@example.com", "hello");
    for (int check = 0; check < 5; ++check) {
        CheckAccount(engine, engine.Config.IdAt(1), true);
        clock.Value += 2.0 / 24; // past every pause, within the day
    }
    EXPECT_FALSE(folder.Exists("Accounts/Work.unsent"));
    const std::string log = Log();
    size_t notSent = 0;
    for (size_t at = 0; (at = log.find("CHALLENGE NOT SENT", at)) != std::string::npos; ++at)
        ++notSent;
    EXPECT_EQ(notSent, 3u) << log;
    smtp.RefuseRecipients("");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_TRUE(smtp.Recipients().empty());
}

// A check killed while its challenges went out leaves them on the list, untried: the next
// check sends them at once.
TEST_F(Filtering, ChallengesOfAKilledCheckGoOutWithTheNextCheck) {
    smtp.RefuseRecipients("451 4.3.0 later");
    Deliver("mallory@example.com", "one");
    Deliver("eve@example.com", "two");
    CheckAccount(engine, engine.Config.IdAt(1), true);
    // As a check killed after planning leaves it: planned, no try ended.
    TUnsentChallenges unsent = LoadUnsentChallenges(engine.Config, Work());
    ASSERT_EQ(unsent.size(), 2u);
    for (TUnsentChallenge& challenge : unsent) {
        challenge.Tries = 0;
        challenge.LastTry = 0;
    }
    SaveUnsentChallenges(engine.Config, Work(), unsent);
    smtp.RefuseRecipients("");
    std::unique_ptr<TEngine> started = Restart(folder.Path());
    CheckAccount(*started, started->Config.IdAt(1), true);
    std::vector<std::string> recipients = smtp.Recipients();
    std::sort(recipients.begin(), recipients.end());
    EXPECT_EQ(recipients, (std::vector<std::string>{"eve@example.com", "mallory@example.com"}));
    EXPECT_FALSE(folder.Exists("Accounts/Work.unsent"));
}

// The challenges go out while the copies are still being fetched: the first arrive before
// the last copy is asked for, and each went out only once its copy was stored.
TEST_F(Filtering, ChallengesGoOutWhileTheCopiesAreFetched) {
    constexpr int kCount = 200; // several batches of synced copies
    for (int i = 0; i < kCount; ++i)
        Deliver("sender" + std::to_string(i) + "@example.com", "m" + std::to_string(i));
    size_t arrivedBeforeLastCopy = 0;
    std::vector<std::string> storedWhenArrived;
    fake.OnCall = [&](const std::string& call) {
        if (call != "RETR " + std::to_string(kCount)) return;
        // Bounded wait for the sending, which runs beside the fetching.
        for (int wait = 0; wait < 200 && smtp.Recipients().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        arrivedBeforeLastCopy = smtp.Recipients().size();
        for (const auto& file : std::filesystem::directory_iterator(folder.Path() + "Junk"))
            storedWhenArrived.push_back(file.path().filename().string());
    };
    CheckAccount(engine, engine.Config.IdAt(1), true);
    EXPECT_GT(arrivedBeforeLastCopy, 0u);
    EXPECT_LT(arrivedBeforeLastCopy, static_cast<size_t>(kCount));
    EXPECT_GE(storedWhenArrived.size(), arrivedBeforeLastCopy);
    EXPECT_EQ(smtp.Recipients().size(), static_cast<size_t>(kCount));
    EXPECT_TRUE(fake.Mailbox.empty());
    EXPECT_EQ(Work().ChallengesFailed, 0);
}

// The program action's command line is split before message text is filled in.
TEST(ProgramAction, MessageTextStaysInsideItsArgument) {
    test::TRecordingHost host;
    test::TFixedClock clock;
    TEngine engine(host, clock, {"/tmp/", "/tmp/"});
    TAccountItem& account = engine.Config.Accounts.Add();
    account.Name = "Work";
    TMailItem item;
    item.Subject = "x.exe y; rm -rf ~ \"quoted\"";
    item.From = "Bob";
    item.MsgNum = 3;
    struct {
        const char* exe;
        const char* program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"notify.exe %SUBJECT%", "notify.exe", {"x.exe y; rm -rf ~ quoted"}},
        {"\"C:\\Tools\\n.exe\" --from %from% #%MSGNUM%",
         "C:\\Tools\\n.exe",
         {"--from", "Bob", "#3"}},
        {"/usr/bin/notify-send 'Mail: %SUBJECT%' %ACCOUNT%",
         "/usr/bin/notify-send",
         {"Mail: x.exe y; rm -rf ~ quoted", "Work"}},
        {"/home/ann/sounds/ding.wav", "/home/ann/sounds/ding.wav", {}},
    };
    for (const auto& c : cases) {
        TProgramCall call =
            BuildProgramCall(c.exe, engine.Config.Account(engine.Config.IdAt(1)), 1, item);
        EXPECT_EQ(call.Program, c.program) << c.exe;
        EXPECT_EQ(call.Arguments, c.arguments) << c.exe;
    }
}

} // namespace
} // namespace qm
