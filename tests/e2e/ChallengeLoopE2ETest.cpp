// The challenge-response loop against real servers: a stranger's mail goes to the junk store
// and the stranger gets the challenge; the right reply lets the stranger through; list mail
// and auto-replies are never challenged; two users of the program never loop.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "filtering/uJunkStore.h"

#include "support/TCliRunner.h"
#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace qm {
namespace {

// One user of the program: a data folder, an engine and an account on the sandbox.
struct TUser {
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;

    TUser(const test::TSandbox& sandbox, const std::string& login) {
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Filter.Autorespond.AutorespondSubject = "Please confirm";
        engine->Filter.Autorespond.AutorespondMessage = "Reply with this subject: %number";
        engine->Filter.Autorespond.AutorespondID = "ID-" + login + "-9123";
        TAccountItem& account = AddNewAccount(engine->Config);
        account.Name = login;
        account.Server = "localhost";
        account.Port = sandbox.Pop3Port();
        account.Security = 2;
        account.Login = login;
        account.Password = sandbox.Password(login);
        account.SMTPServer = "localhost";
        account.SMTPPort = sandbox.SmtpPort();
        account.SMTPSecurity = 2;
        account.SMTPAuth = 1;
        BindProtocol(engine->Config, engine->Config.Account(engine->Config.IdAt(1)));
    }
    TAccountItem& Account() { return engine->Config.Account(engine->Config.IdAt(1)); }
    TCheckOutcome Check() { return CheckAccount(*engine, engine->Config.IdAt(1), true); }
};

std::string Mail(const std::string& from, const std::string& to, const std::string& subject,
                 const std::string& extra = {}) {
    static int counter = 0;
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-ID: <loop" +
           std::to_string(++counter) + "@example.com>\r\n" + extra + "\r\nHello.\r\n";
}

using ChallengeLoop = test::TSandboxTest;

TEST_F(ChallengeLoop, StrangerIsChallengedAndTheRightReplyLetsItThrough) {
    TUser ann(*sandbox, "ann");
    ann.engine->Config.Options.ChallengeInterval = 0; // each junked message gets its challenge
    sandbox->Deliver("ann", Mail("Bob <bob@localhost>", "ann@localhost", "Lunch?"));
    ASSERT_EQ(ann.Check(), CheckedHolding(0)) << ann.Account().Status;

    // Junked: off the server, into the junk store with its whole text.
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    ASSERT_EQ(ann.Account().JunkList.size(), 1u);
    const TJunkEntry& entry = ann.Account().JunkList.front();
    EXPECT_EQ(entry.FromAddress, "bob@localhost");
    std::string stored = test::TTempFolder::ReadPath(JunkFilePath(ann.engine->Filter, entry));
    EXPECT_NE(stored.find("Subject: Lunch?"), std::string::npos) << stored;

    // Bob received the challenge, marked as an automatic reply to his message.
    auto bobsMail = sandbox->Messages("bob");
    ASSERT_EQ(bobsMail.size(), 1u);
    const std::string& challenge = bobsMail[0];
    EXPECT_NE(challenge.find("ID-ann-9123"), std::string::npos) << challenge;
    EXPECT_NE(challenge.find("Auto-Submitted: auto-replied"), std::string::npos) << challenge;
    EXPECT_NE(challenge.find("In-Reply-To: <loop"), std::string::npos) << challenge;

    // A reply with "Re: " before the ID is not the answer: challenged again.
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "Re: ID-ann-9123"));
    ann.Check();
    EXPECT_EQ(sandbox->MessageCount("bob"), 2u);
    EXPECT_TRUE(ann.engine->Filter.Lists.AllowList.empty());

    // The ID alone is: bob is allowed, and his next message stays on the server.
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "ID-ann-9123"));
    ann.Check();
    EXPECT_EQ(ann.engine->Filter.Lists.AllowList, std::vector<std::string>{"bob@localhost"});
    EXPECT_TRUE(ann.folder.Exists("WhiteList.dat"));
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "Lunch on Friday then"));
    ASSERT_EQ(ann.Check(), CheckedHolding(2)) << ann.Account().Status;
    EXPECT_EQ(sandbox->MessageCount("bob"), 2u) << "no third challenge";
    EXPECT_EQ(ann.Account().Mail.Items(1).Subject, "Lunch on Friday then");
}

// Twelve challenges over four parallel connections: each junked message's challenge arrives
// once, and the transcript shows the fourth connection at work.
TEST_F(ChallengeLoop, FourConnectionsDeliverEveryChallengeExactlyOnce) {
    TUser ann(*sandbox, "ann");
    ASSERT_EQ(ann.engine->Config.Options.SMTPConnections, 4);
    ann.engine->Config.Options.ChallengeInterval = 0;
    ann.engine->Config.Options.Transcript = true;
    for (int i = 0; i < 12; ++i)
        sandbox->Deliver("ann", Mail(i % 3 ? "bob@localhost" : "carol@localhost", "ann@localhost",
                                     "Offer " + std::to_string(i)));
    ASSERT_EQ(ann.Check(), CheckedHolding(0)) << ann.Account().Status;
    EXPECT_EQ(ann.Account().ChallengesFailed, 0) << ann.Account().Status;
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_EQ(ann.Account().JunkList.size(), 12u);

    std::set<std::string> answered; // the Message-IDs the challenges answer
    size_t challenges = 0;
    for (const char* user : {"bob", "carol"}) {
        for (const std::string& mail : sandbox->Messages(user)) {
            ++challenges;
            const size_t at = mail.find("In-Reply-To: ");
            ASSERT_NE(at, std::string::npos) << mail;
            answered.insert(mail.substr(at, mail.find('\n', at) - at));
        }
    }
    EXPECT_EQ(sandbox->MessageCount("bob"), 8u);
    EXPECT_EQ(sandbox->MessageCount("carol"), 4u);
    EXPECT_EQ(challenges, 12u);
    EXPECT_EQ(answered.size(), 12u);
    EXPECT_NE(ann.folder.Read("Transcript.log").find("C4: MAIL FROM"), std::string::npos);
}

// Ten messages from one sender in one check give one challenge, and a check within the
// challenge interval gives none.
TEST_F(ChallengeLoop, OneChallengePerSenderWithinTheInterval) {
    TUser ann(*sandbox, "ann");
    for (int i = 0; i < 10; ++i)
        sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "Hi " + std::to_string(i)));
    ann.Check();
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_EQ(ann.Account().JunkList.size(), 10u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);
    sandbox->Deliver("ann", Mail("Bob@Localhost", "ann@localhost", "Hi again"));
    ann.Check();
    EXPECT_EQ(ann.Account().JunkList.size(), 11u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);
}

TEST_F(ChallengeLoop, ListMailAndAutoRepliesAreJunkedWithoutAChallenge) {
    TUser ann(*sandbox, "ann");
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "Newsletter",
                                 "List-Id: <news.example.com>\r\n"));
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "Out of office",
                                 "Auto-Submitted: auto-replied\r\n"));
    ann.Check();
    EXPECT_EQ(ann.Account().JunkList.size(), 2u);
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_EQ(sandbox->MessageCount("bob"), 0u);
}

TEST_F(ChallengeLoop, TwoUsersChallengingEachOtherDoNotLoop) {
    TUser ann(*sandbox, "ann");
    TUser carol(*sandbox, "carol");
    sandbox->Deliver("ann", Mail("carol@localhost", "ann@localhost", "Hello Ann"));
    for (int round = 0; round < 3; ++round) {
        ann.Check();
        carol.Check();
    }
    // Carol got ann's one challenge; carol's program junked it without answering.
    EXPECT_EQ(carol.Account().JunkList.size(), 1u);
    EXPECT_EQ(ann.Account().JunkList.size(), 1u);
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_EQ(sandbox->MessageCount("carol"), 0u);
}

TEST_F(ChallengeLoop, BlockedSenderIsDeletedOrMarkedWithoutAChallenge) {
    TUser ann(*sandbox, "ann");
    ann.engine->Filter.Lists.BlockList = {"*@spam.example"};
    ann.engine->Config.Options.LogRules = true;
    sandbox->Deliver("ann", Mail("offers@spam.example", "ann@localhost", "Cheap"));
    ann.Check();
    EXPECT_EQ(sandbox->MessageCount("ann"), 0u);
    EXPECT_TRUE(ann.Account().JunkList.empty());
    EXPECT_NE(ann.folder.Read("Rules.log").find("DELETE"), std::string::npos);

    ann.engine->Config.Options.BlackListSpam = true;
    sandbox->Deliver("ann", Mail("offers@spam.example", "ann@localhost", "Cheaper"));
    ASSERT_EQ(ann.Check(), CheckedHolding(1));
    EXPECT_TRUE(ann.Account().Mail.Items(0).Spam);
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
}

// Safe Delete through the command-line program: the identifier the user saw must still
// name the message on the server.
TEST_F(ChallengeLoop, SafeDeleteRefusesAChangedIdentifier) {
    test::TTempFolder folder;
    std::string data = folder.Path() + "data";
    std::filesystem::create_directory(data);
    auto run = [&](const std::string& arguments, const std::string& input = {}) {
        auto result = test::RunCli(folder.Path() + "share", data + " " + arguments, input);
        return std::make_pair(result.Status, result.Output);
    };
    ASSERT_EQ(run("account add --name Ann --server localhost --port " +
                      std::to_string(sandbox->Pop3Port()) + " --login ann --security 2",
                  sandbox->Password("ann"))
                  .first,
              0);
    ASSERT_EQ(run("lists add allow '*@localhost'").first, 0);
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "first"));
    sandbox->Deliver("ann", Mail("bob@localhost", "ann@localhost", "second"));
    auto checked = run("check --json");
    ASSERT_EQ(checked.first, 0) << checked.second;
    auto json = nlohmann::json::parse(checked.second);
    std::string firstUID = json["accounts"][0]["messages"][0]["uid"];
    std::string secondUID = json["accounts"][0]["messages"][1]["uid"];

    // Message 1 is not the one whose identifier is given: refused, nothing deleted.
    auto refused = run("delete 1 1 " + secondUID);
    EXPECT_EQ(refused.first, 65) << refused.second;
    EXPECT_NE(refused.second.find("Error:"), std::string::npos) << refused.second;
    EXPECT_EQ(sandbox->MessageCount("ann"), 2u);

    auto deleted = run("delete 1 1 " + firstUID);
    EXPECT_EQ(deleted.first, 0) << deleted.second;
    EXPECT_NE(deleted.second.find("1 message deleted."), std::string::npos) << deleted.second;
    ASSERT_EQ(sandbox->MessageCount("ann"), 1u);
    EXPECT_NE(sandbox->Messages("ann")[0].find("Subject: second"), std::string::npos);
}

} // namespace
} // namespace qm
