// The last-check list kept between runs: its file, what a damaged or foreign file does, and a
// check in a new process that starts from it.
#include "checking/uCheckCycle.h"
#include "checking/uLastCheckStore.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace qm {
namespace {

using test::TFakeProtocol;
using test::TRecordingHost;

// The identity the list is written for and read back against: server, port and login. A file made
// for another login or port counts as foreign.
const TMailboxIdentity kBox{"pop.example.com", 995, "ann"};

// Round trip through FormatLastCheck and ParseLastCheck with one identity. The two items split the
// seven flags between them, so a flag read into the wrong slot shows up.
TEST(LastCheckFile, KeepsEveryFieldAndFlagOfEachItem) {
    TMailItems mail;
    TMailItem& a = mail.Add();
    a.MsgNum = 7;
    a.New = true;
    a.UID = "uid-1";
    a.MsgID = "46000<a@b>";
    // A real tab, CR LF, a backslash and a literal backslash-t together. The escaping must keep
    // these apart, and an unescaped tab would split the field.
    a.From = "Tab\there, line\r\nbreak, back\\slash \\t";
    a.To = "Zoë <z@example.com>";
    a.FromAddress = "x@example.com";
    a.ReplyTo = "r@example.com";
    // An empty subject must come back as an empty field, not shift the fields after it.
    a.Subject = "";
    a.Date = "17/12/2026 07:00";
    a.Size = 123456;
    a.Priority = 5;
    a.Attachment = a.Viewed = a.Spam = true;
    TMailItem& b = mail.Add();
    b.UID = "uid-2";
    b.Ignored = b.OnAllowList = b.Important = b.Protected = true;

    const TMailItems back = ParseLastCheck(FormatLastCheck(kBox, mail), kBox);
    ASSERT_EQ(back.Count(), 2u);
    const TMailItem& x = back.Items(0);
    EXPECT_EQ(x.MsgNum, -1); // numbers and New belong to one check
    EXPECT_FALSE(x.New);
    EXPECT_EQ(x.UID, a.UID);
    EXPECT_EQ(x.MsgID, a.MsgID);
    EXPECT_EQ(x.From, a.From);
    EXPECT_EQ(x.To, a.To);
    EXPECT_EQ(x.FromAddress, a.FromAddress);
    EXPECT_EQ(x.ReplyTo, a.ReplyTo);
    EXPECT_EQ(x.Subject, a.Subject);
    EXPECT_EQ(x.Date, a.Date);
    EXPECT_EQ(x.Size, a.Size);
    EXPECT_EQ(x.Priority, a.Priority);
    // Item a sets only Attachment, Viewed and Spam, and item b sets the other four. Each flag is
    // true in exactly one item, so any swap of positions fails one of the two comparisons.
    EXPECT_EQ(std::vector<bool>({x.Ignored, x.Attachment, x.Viewed, x.OnAllowList, x.Important,
                                 x.Spam, x.Protected}),
              std::vector<bool>({false, true, true, false, false, true, false}));
    const TMailItem& y = back.Items(1);
    EXPECT_EQ(std::vector<bool>({y.Ignored, y.Attachment, y.Viewed, y.OnAllowList, y.Important,
                                 y.Spam, y.Protected}),
              std::vector<bool>({true, false, false, true, true, false, true}));
}

// Every damaged, foreign or oversized input must make ParseLastCheck throw std::runtime_error
// rather than return a partial list.
TEST(LastCheckFile, RefusesDamagedForeignAndOversizedContent) {
    TMailItems mail;
    mail.Add().UID = "u1";
    const std::string good = FormatLastCheck(kBox, mail);
    // A hand-built header: format line, then server, port and login separated by tabs. The item
    // count line follows it in each case.
    const std::string head = "Quillmarsh last check 1\npop.example.com\t995\tann\n";
    // One item line with eleven tab-separated fields. The ninth is the size ("a bad size" sets it
    // to -1), and the last is a seven-character flag string.
    const std::string item = "u1\tm\tf\tt\ta\tr\ts\td\t1\t3\t0000000\n";
    struct TCase {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"another format", "Something else\n"},
        {"cut short", good.substr(0, good.size() - 4)},
        {"fewer items than counted", head + "2\n" + item},
        {"more than counted", head + "1\n" + item + item},
        {"a missing field", head + "1\nu1\tm\tf\tt\ta\tr\ts\td\t1\t0000000\n"},
        {"a bad escape", head + "1\nu\\q1\tm\tf\tt\ta\tr\ts\td\t1\t3\t0000000\n"},
        {"a bad size", head + "1\nu1\tm\tf\tt\ta\tr\ts\td\t-1\t3\t0000000\n"},
        {"bad flags", head + "1\nu1\tm\tf\tt\ta\tr\ts\td\t1\t3\t00x0000\n"},
        {"another login", FormatLastCheck({"pop.example.com", 995, "bob"}, mail)},
        {"another port", FormatLastCheck({"pop.example.com", 110, "ann"}, mail)},
        {"over the item bound", head + std::to_string(kMaxLastCheckItems + 1) + "\n" + item},
    };
    // The untouched output parses to one item, so each case below fails for its own damage.
    EXPECT_EQ(ParseLastCheck(good, kBox).Count(), 1u);
    // The case name is streamed into the failure message, so a failing expectation tells which
    // input was accepted.
    for (const TCase& c : cases)
        EXPECT_THROW(ParseLastCheck(c.Bytes, kBox), std::runtime_error) << c.Name;
}

// Two engines on one data folder and one mailbox stand for two processes, one after the other.
class LastCheckAcrossProcesses : public test::TFakeAccountTest {
protected:
    // The fixture's engine gets the same account that Configure gives every later engine.
    void SetUp() override { Configure(engine); }
    // Builds the same account in any engine, so a second engine on the same folder resolves to the
    // same mailbox identity and therefore the same list file.
    void Configure(TEngine& e) {
        TAccountItem& account = AddNewAccount(e.Config);
        account.Name = "Work";
        account.Protocol = "Fake";
        account.Server = "pop.example.com";
        account.Login = "ann";
        BindProtocol(e.Config, e.Config.Account(e.Config.IdAt(1)));
        // Allowing every sender keeps the filters from blocking or deleting the test's messages.
        e.Filter.Lists.AllowList = {"*"};
    }
    // The message's subject is "subject " plus its uid, which is what NewAfterCheckInNewProcess
    // returns.
    void Deliver(const std::string& uid) {
        fake.Mailbox.push_back(
            {uid, TFakeProtocol::MakeMessage("Bob <bob@example.com>", "subject " + uid, uid)});
    }
    // The subjects of the new messages after a check in a new process.
    std::vector<std::string> NewAfterCheckInNewProcess(TRecordingHost& h) {
        // Same clock and data folder as the fixture's engine, but the caller's host, so each
        // simulated process records its own balloons.
        TEngine next{h, clock, {folder.Path(), folder.Path()}};
        // The fake protocol is registered before Configure runs BindProtocol for the account.
        next.Config.ProtocolTable.push_back({"Fake", 110, &fake});
        Configure(next);
        // Cleared so the caller sees only this check's protocol calls.
        fake.Calls.clear();
        EXPECT_FALSE(CheckAccount(next, next.Config.IdAt(1), true).Failed());
        std::vector<std::string> fresh;
        for (const TMailItem& item : next.Config.Account(next.Config.IdAt(1)).Mail)
            if (item.New) fresh.push_back(item.Subject);
        return fresh;
    }
};

// After a first check has saved u1 and u2, a fresh engine must treat them as known. With an
// unchanged mailbox it only lists uids, and no TOP is sent.
TEST_F(LastCheckAcrossProcesses, UnchangedMailboxCostsOneListingAndOnlyArrivalsAreNew) {
    Deliver("u1");
    Deliver("u2");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));

    TRecordingHost second;
    EXPECT_TRUE(NewAfterCheckInNewProcess(second).empty());
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"CONNECT", "UIDL", "QUIT"}));

    // Removes u1 and delivers u3. Only u3 should be new, and only u3 should need its headers
    // fetched.
    fake.Mailbox.erase(fake.Mailbox.begin());
    Deliver("u3");
    TRecordingHost third;
    EXPECT_EQ(NewAfterCheckInNewProcess(third), std::vector<std::string>{"subject u3"});
    // One listing and exactly one TOP: u2's details come from the saved list, not from the server.
    EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "UIDL"), 1);
    EXPECT_EQ(std::count_if(fake.Calls.begin(), fake.Calls.end(),
                            [](const std::string& call) { return call.starts_with("TOP "); }),
              1);
    // The list loaded without complaint, so no balloon is shown.
    EXPECT_TRUE(third.Balloons.empty());
}

// A list that cannot be used is set aside with a notice, and the check then fetches every message
// as new.
TEST_F(LastCheckAcrossProcesses, ADamagedOrForeignListIsIgnoredAndTheCheckIsFull) {
    Deliver("u1");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    // The file path depends on the account's identity.
    const std::string path =
        LastCheckPath(engine.Config, IdentityOf(engine.Config.Account(engine.Config.IdAt(1))));
    const std::string saved = test::TTempFolder::ReadPath(path);

    // Damaged: a notice, and every message is fetched again.
    folder.Write(path.substr(folder.Path().size()), saved.substr(0, saved.size() / 2));
    TRecordingHost damaged;
    EXPECT_EQ(NewAfterCheckInNewProcess(damaged), std::vector<std::string>{"subject u1"});
    ASSERT_EQ(damaged.Balloons.size(), 1u);
    EXPECT_NE(damaged.Balloons[0].Text.find("was ignored"), std::string::npos);
    // That check wrote a sound list again.
    EXPECT_EQ(test::TTempFolder::ReadPath(path), saved);

    // Another mailbox's list under this one's name is not used either.
    TMailItems other;
    other.Add().UID = "u1";
    // A sound file, but formatted for port 110 and login bob, written under ann's file name.
    folder.Write(path.substr(folder.Path().size()),
                 FormatLastCheck({"pop.example.com", 110, "bob"}, other));
    TRecordingHost foreign;
    EXPECT_EQ(NewAfterCheckInNewProcess(foreign), std::vector<std::string>{"subject u1"});
    ASSERT_EQ(foreign.Balloons.size(), 1u);
    EXPECT_NE(foreign.Balloons[0].Text.find("another mailbox"), std::string::npos);
}

// Changing the login changes the identity and so the file path. The moved account finds no list
// and starts with its message new.
TEST_F(LastCheckAcrossProcesses, AnAccountMovedToAnotherMailboxStartsAfresh) {
    Deliver("u1");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    TEngine next{host, clock, {folder.Path(), folder.Path()}};
    next.Config.ProtocolTable.push_back({"Fake", 110, &fake});
    Configure(next);
    next.Config.Account(next.Config.IdAt(1)).Login = "bob";
    // No list exists yet at bob's path, so LoadLastCheck reports false and leaves Mail empty.
    EXPECT_FALSE(LoadLastCheck(next.Config, next.Config.Account(next.Config.IdAt(1))));
    EXPECT_EQ(next.Config.Account(next.Config.IdAt(1)).Mail.Count(), 0u);
    ASSERT_EQ(CheckAccount(next, next.Config.IdAt(1), true), CheckedHolding(1));
    EXPECT_TRUE(next.Config.Account(next.Config.IdAt(1)).Mail.Items(0).New);
    EXPECT_NE(
        LastCheckPath(next.Config, IdentityOf(next.Config.Account(next.Config.IdAt(1)))),
        LastCheckPath(engine.Config, IdentityOf(engine.Config.Account(engine.Config.IdAt(1)))));
    // The file is owner-only.
    struct stat info {};
    ASSERT_EQ(stat(LastCheckPath(next.Config, IdentityOf(next.Config.Account(next.Config.IdAt(1))))
                       .c_str(),
                   &info),
              0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

// The failed QUIT means the server never commits the DELE, so the message is still there. The
// saved list must not let the next process pass over u1 as already handled.
TEST_F(LastCheckAcrossProcesses, AMessageWhoseRemovalFailedIsFilteredAgainByTheNextProcess) {
    // The fixture's "*" allow list would let Eve's message through.
    engine.Filter.Lists.AllowList.clear();
    engine.Filter.Lists.BlockList = {"eve@example.com"};
    fake.Mailbox.push_back(
        {"u1", TFakeProtocol::MakeMessage("Eve <eve@example.com>", "blocked", "u1")});
    fake.QuitError = "-ERR mailbox busy";
    // The outcome is not checked here; only the protocol calls and the mailbox matter.
    CheckAccount(engine, engine.Config.IdAt(1), true);
    ASSERT_NE(std::find(fake.Calls.begin(), fake.Calls.end(), "DELE 1"), fake.Calls.end());
    ASSERT_EQ(fake.Mailbox.size(), 1u); // the deletion did not go through
    // Cleared so the second process's QUIT succeeds and its deletion goes through.
    fake.QuitError.clear();

    TEngine next{host, clock, {folder.Path(), folder.Path()}};
    next.Config.ProtocolTable.push_back({"Fake", 110, &fake});
    Configure(next);
    // Configure set "*" again for the new engine, so the lists are reset to block Eve here too.
    next.Filter.Lists.AllowList.clear();
    next.Filter.Lists.BlockList = {"eve@example.com"};
    CheckAccount(next, next.Config.IdAt(1), true);
    EXPECT_TRUE(fake.Mailbox.empty());
}

} // namespace
} // namespace qm
