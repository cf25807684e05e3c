// The check cycle against an in-memory protocol object: quick and full checks, status
// lines, errors, Stop, the pass over all accounts and the fetch choice of retrieval.
#include "checking/uCheckCycle.h"
#include "checking/uHeaderParser.h"
#include "checking/uRetrieval.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "review/uPreview.h"

#include "support/TFakeAccountTest.h"
#include "support/TRecordingHost.h"
#include "support/TScriptedAccount.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qm {
namespace {

using test::TFakeProtocol;

// Each test runs against the fake protocol object from TFakeAccountTest, which serves Mailbox and
// records every command it receives in Calls.
class CheckCycle : public test::TFakeAccountTest {
protected:
    // Every test starts with one account, Work, which Work() and IdAt(1) refer to.
    void SetUp() override {
        AddAccount("Work");
        engine.Filter.Lists.AllowList = {"*"}; // the filtering lets everything through here
    }
    void Deliver(const std::string& uid, const std::string& subject) {
        fake.Mailbox.push_back(
            {uid, TFakeProtocol::MakeMessage("Bob <bob@example.com>", subject, uid)});
    }
    TAccountItem& Work() { return engine.Config.Account(engine.Config.IdAt(1)); }
    // Subjects in the order the account holds its items, compared against the order of delivery.
    std::vector<std::string> Subjects() {
        std::vector<std::string> subjects;
        for (const TMailItem& item : Work().Mail)
            subjects.push_back(item.Subject);
        return subjects;
    }
    // True when the fake received this exact command text, such as TOP 2 0 as one whole string.
    bool Called(const std::string& call) {
        return std::find(fake.Calls.begin(), fake.Calls.end(), call) != fake.Calls.end();
    }
    // What the filter plug-ins are handed for each message: its header lines and its body.
    struct TSeenByPlugins {
        // Static, because MessageBody takes a plain function pointer that can carry no test
        // object; the values stay between tests and each call overwrites them.
        static inline std::string Header, Body;
        static void OnBody(const char* header, const char* body) {
            Header = header;
            Body = body;
        }
    };
    // Registers an enabled plug-in whose MessageBody hook records into TSeenByPlugins; the plug-in
    // list takes ownership of it.
    void WatchMessages() {
        auto watcher = std::make_unique<TPluginNotify>();
        watcher->Enabled = true;
        watcher->MessageBody = &TSeenByPlugins::OnBody;
        engine.Config.PluginList.push_back(std::move(watcher));
    }
};

TEST_F(CheckCycle, QuickCheckFetchesOnlyWhatIsNotHeld) {
    Deliver("u1", "first");
    Deliver("u2", "second");
    // First quick check: both messages are fetched, held in delivery order and marked new.
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Work().Mail.Items(0).New);
    EXPECT_EQ(Work().Status.rfind("Quick Checked: ", 0), 0u) << Work().Status;
    // The conversation is closed once the check ends.
    EXPECT_FALSE(fake.Connected());

    // The same listing again: nothing is fetched, every item is kept and no longer new.
    fake.Calls.clear();
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));
    // No STAT and no fetch: with every listed identifier already held, the UIDL listing alone
    // settles the check.
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"CONNECT", "UIDL", "QUIT"}));
    EXPECT_FALSE(Work().Mail.Items(0).New);

    // The first message left the server and a third arrived: only the third is fetched.
    fake.Mailbox.erase(fake.Mailbox.begin());
    Deliver("u3", "third");
    fake.Calls.clear();
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"second", "third"}));
    // After the server renumbers, the held second message takes number 1 and the new one number 2;
    // items are matched by identifier, not by number.
    EXPECT_EQ(Work().Mail.Items(0).MsgNum, 1);
    EXPECT_EQ(Work().Mail.Items(1).MsgNum, 2);
    EXPECT_FALSE(Work().Mail.Items(0).New);
    EXPECT_TRUE(Work().Mail.Items(1).New);
    // Only the new message, now number 2, is fetched; the held one, now number 1, is not fetched
    // again.
    EXPECT_TRUE(Called("TOP 2 0"));
    EXPECT_FALSE(Called("TOP 1 0"));
}

// The re-check after a check's deletions is part of that check: what arrived since the
// previous check stays new, and the new-mail sound plays for it.
TEST_F(CheckCycle, DeletionsLeaveTheNewMailNew) {
    // Both modes start from nothing: mailbox, held mail, last identifiers and recorded sounds are
    // reset on each pass.
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick check" : "full check");
        engine.Config.Options.QuickCheck = quick;
        engine.Config.Options.Sound = "new.wav";
        // Only Bob is allowed and Eve is blocked, so the check removes Eve's message and checks
        // again, yet Bob's message stays new.
        engine.Filter.Lists.AllowList = {"bob@example.com"};
        engine.Filter.Lists.BlockList = {"eve@example.com"};
        fake.Mailbox.clear();
        Work().Mail.Clear();
        Work().LastMsgIDs.clear();
        host.Sounds.clear();
        Deliver("u1", "wanted");
        fake.Mailbox.push_back(
            {"u2", TFakeProtocol::MakeMessage("Eve <eve@example.com>", "blocked", "u2")});
        CheckAccount(engine, engine.Config.IdAt(1), true);
        ASSERT_EQ(Subjects(), (std::vector<std::string>{"wanted"}));
        EXPECT_TRUE(Work().Mail.Items(0).New);
        // The configured sound plays exactly once, despite the re-check after the deletion.
        EXPECT_EQ(host.Sounds, (std::vector<std::string>{"new.wav"}));
    }
}

TEST_F(CheckCycle, PlannedCommandsAreExactlyTheCommandsGiven) {
    for (int i = 1; i <= 5; ++i)
        Deliver("u" + std::to_string(i), "m" + std::to_string(i));
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(5));
    // Skips the first two calls, CONNECT and UIDL, and the last, QUIT; what remains must equal the
    // commands planned in advance. With five messages that runs from LIST 1 to UIDL 5.
    std::vector<std::string> given(fake.Calls.begin() + 2, fake.Calls.end() - 1);
    EXPECT_EQ(fake.Planned, given);
    EXPECT_EQ(given.front(), "LIST 1");
    EXPECT_EQ(given.back(), "UIDL 5");
}

TEST_F(CheckCycle, RefusedIdentifierListMeansFullChecksFromThenOn) {
    Deliver("u1", "first");
    fake.RefuseUIDL = true;
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    // The refusal is stored on the account, and the check falls back to STAT, a full check.
    EXPECT_FALSE(Work().UIDLSupported);
    EXPECT_TRUE(Called("STAT"));
    // The status line starts with Checked:, not Quick Checked:, which marks a full check.
    EXPECT_EQ(Work().Status.rfind("Checked: ", 0), 0u) << Work().Status;
    // The identifier placeholder marks that nothing could be compared.
    EXPECT_EQ(Work().Mail.Items(0).UID.rfind("Error", 0), 0u);

    fake.Calls.clear();
    fake.RefuseUIDL = false;
    // With UIDLSupported false, the next check asks for no listing even though the server would
    // now give one.
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    EXPECT_FALSE(Called("UIDL"));
    EXPECT_FALSE(Called("UIDL 1"));
}

// A listing whose identifiers repeat cannot match held items to messages: a full check
// runs instead, and the status line says why.
TEST_F(CheckCycle, RepeatedIdentifiersMeanAFullCheck) {
    Deliver("same", "first");
    Deliver("same", "second");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));
    // The listing is asked for first; the repeated identifier then makes the check fall back to
    // STAT.
    EXPECT_TRUE(Called("UIDL"));
    EXPECT_TRUE(Called("STAT"));
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Work().Status.rfind("Checked: ", 0), 0u) << Work().Status;
    EXPECT_NE(Work().Status.find("(the server's message identifiers are not unique)"),
              std::string::npos)
        << Work().Status;
    EXPECT_TRUE(Work().UIDLSupported); // the next check tries the listing again
}

TEST_F(CheckCycle, ShiftForcesFullCheck) {
    Deliver("u1", "first");
    // ForceFullCheck skips the UIDL listing entirely and goes straight to STAT.
    engine.ForceFullCheck = true;
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    EXPECT_TRUE(Called("STAT"));
    EXPECT_FALSE(Called("UIDL"));
}

TEST_F(CheckCycle, ConnectionFailureShowsDialogAndKeepsTheReason) {
    fake.ConnectError = "certificate for localhost is not trusted: self-signed certificate";
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    // The connection error dialog appears once; the reason also goes into the status line, and
    // HasError is set.
    EXPECT_EQ(host.ConnectionErrorDialogs, 1);
    EXPECT_TRUE(Work().HasError);
    EXPECT_NE(Work().Status.find("not trusted"), std::string::npos) << Work().Status;
    EXPECT_TRUE(engine.Env.Run.Idle());

    // With NoError set, the failure still returns kCheckFailed, but no second dialog appears.
    engine.Config.Options.NoError = true;
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_EQ(host.ConnectionErrorDialogs, 1);
}

TEST_F(CheckCycle, ConnectionLostDuringIdentifierListKeepsItsReason) {
    Deliver("u1", "first");
    // The hook runs for each command the fake receives; here UIDL drops the connection and throws,
    // as a network failure would.
    fake.OnCall = [&](const std::string& call) {
        if (call == "UIDL") {
            fake.IsConnected = false;
            throw ENetworkError("Couldn't open INBOX");
        }
    };
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_NE(Work().Status.find("Couldn't open INBOX"), std::string::npos) << Work().Status;
    // No fallback to STAT: a lost connection ends the check instead of being taken for a refused
    // listing.
    EXPECT_FALSE(Called("STAT"));
}

TEST_F(CheckCycle, StopDuringRetrievalReportsUserAborted) {
    Deliver("u1", "first");
    Deliver("u2", "second");
    fake.OnCall = [&](const std::string& call) {
        // StopChecking is called from inside the second fetch, so the stop lands in the middle of
        // retrieval.
        if (call == "TOP 2 0") StopChecking(engine.Config);
    };
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    // The status line begins with User Aborted. -- and has more text after the dashes.
    EXPECT_EQ(Work().Status.rfind("User Aborted. -- ", 0), 0u) << Work().Status;
    EXPECT_TRUE(Work().HasError);
    // A stop by the user shows no connection error dialog, though the account is marked in error.
    EXPECT_EQ(host.ConnectionErrorDialogs, 0);
    EXPECT_TRUE(engine.Env.Run.Idle());
}

TEST_F(CheckCycle, StopBetweenMessagesEndsTheLoop) {
    Deliver("u1", "first");
    Deliver("u2", "second");
    // OnProcessEvents runs whenever the check pumps events. The stop is requested once UIDL 1 has
    // been given for the first message, so the loop ends before the second message and only the
    // first is held.
    host.OnProcessEvents = [&] {
        if (!fake.Calls.empty() && fake.Calls.back() == "UIDL 1") engine.Env.Run.RequestStop();
    };
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"first"}));
    EXPECT_EQ(Work().Status.rfind("User Aborted.", 0), 0u) << Work().Status;
}

TEST_F(CheckCycle, GuardsRefuseASecondCheck) {
    // While this Checking guard is held, any further check refuses to start.
    const auto checking = engine.Env.Run.Enter(TActivity::Checking);
    // kCheckNotRun rather than kCheckFailed: the check never started, and no command reaches the
    // fake.
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckNotRun);
    EXPECT_EQ(Work().Status.rfind("Error: Still busy checking -- ", 0), 0u) << Work().Status;
    EXPECT_TRUE(Work().HasError);
    // A refused single-account check reports only in the status line, with no error and no
    // balloon.
    EXPECT_TRUE(host.Errors.empty());
    EXPECT_TRUE(host.Balloons.empty());
    EXPECT_TRUE(fake.Calls.empty());

    // CheckAll reports the same refusal once, as a balloon.
    CheckAll(engine);
    ASSERT_EQ(host.Balloons.size(), 1u);
    EXPECT_EQ(host.Balloons[0].Text, "Error: Still Busy Checking");
}

TEST_F(CheckCycle, AlreadyConnectedEndsTheOpenConversation) {
    // The fake is already connected, so the check refuses and also closes the open conversation.
    fake.IsConnected = true;
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckNotRun);
    EXPECT_EQ(Work().Status, "Error: Already Connected");
    EXPECT_TRUE(Work().HasError);
    EXPECT_FALSE(fake.Connected());
    EXPECT_TRUE(engine.Env.Run.Idle());
}

TEST_F(CheckCycle, MalformedIdentifierListIsPassedOn) {
    Deliver("u1", "first");
    // The message number in this listing line is not a number. The resulting runtime_error escapes
    // CheckAccount, yet the run state is idle again and the connection is closed.
    fake.UIDLListing = "one u1\r\n";
    EXPECT_THROW(CheckAccount(engine, engine.Config.IdAt(1), true), std::runtime_error);
    EXPECT_TRUE(engine.Env.Run.Idle());
    EXPECT_FALSE(fake.Connected());
}

TEST_F(CheckCycle, OfflineCheckDoesNothing) {
    // With CheckOnline set and the host offline, the check does not run; it says Not On-Line, does
    // not count as an error, and CheckAll gives no command either.
    engine.Config.Options.CheckOnline = true;
    host.Online = false;
    Deliver("u1", "first");
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckNotRun);
    EXPECT_EQ(Work().Status, "Not On-Line");
    EXPECT_FALSE(Work().HasError);
    CheckAll(engine);
    EXPECT_TRUE(fake.Calls.empty());
}

TEST_F(CheckCycle, CheckAllPlaysOneSoundAndLaterAccountsKeepTheirStatus) {
    // Both accounts talk to the same fake, so each ends up holding the one message.
    int second = AddAccount("Home");
    Work().Sound = "work.wav";
    engine.Config.Account(engine.Config.IdAt(second)).Sound = "home.wav";
    engine.Config.Account(engine.Config.IdAt(second)).Status = "old";
    Deliver("u1", "first");
    engine.Config.Options.Balloon = true;
    CheckAll(engine);
    // Only the first account's sound plays in the pass, and the second account's status line stays
    // as it was.
    EXPECT_EQ(host.Sounds, (std::vector<std::string>{"work.wav"}));
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(second)).Status, "old");
    EXPECT_EQ(engine.Config.Account(engine.Config.IdAt(second)).Mail.Count(), 1u);
    // With Balloon on, the host is given mail info once, with true.
    EXPECT_EQ(host.MailInfos, (std::vector<bool>{true}));
}

TEST_F(CheckCycle, DisabledAccountsAreSkipped) {
    Deliver("u1", "first");
    // CheckAll does not contact a disabled account.
    Work().Enabled = false;
    CheckAll(engine);
    EXPECT_TRUE(fake.Calls.empty());
}

TEST_F(CheckCycle, ViewedAndHeldMessagesAreNotNew) {
    Deliver("u1", "viewed");
    Deliver("u2", "held before");
    Deliver("u3", "fresh");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(3));
    std::string viewedID = Work().Mail.Items(0).MsgID;
    std::string heldID = Work().Mail.Items(1).MsgID;
    EXPECT_NE(viewedID.find("<u1@example.com>"), std::string::npos) << viewedID;

    Work().Mail.Clear();
    // The viewed entry keeps the prefix before the angle bracket and upper-cases the Message-ID
    // part, so the match ignores the case of that part.
    Work().ViewedMsgIDs.push_back(viewedID.substr(0, viewedID.find('<')) + "<U1@EXAMPLE.COM>");
    // LastMsgIDs marks the second message as held before, so it ends neither new nor viewed.
    Work().LastMsgIDs = {heldID};
    engine.ForceFullCheck = true;
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(3));
    const TMailItems& mail = Work().Mail;
    EXPECT_TRUE(mail.Items(0).Viewed);
    EXPECT_FALSE(mail.Items(0).New);
    EXPECT_FALSE(mail.Items(1).Viewed);
    EXPECT_FALSE(mail.Items(1).New);
    EXPECT_TRUE(mail.Items(2).New);
}

// "New" compares whole identifiers: the identifier "0" of a message without Date and
// Message-ID is not found inside a held identifier that merely contains a "0".
TEST_F(CheckCycle, NewComparesWholeIdentifiers) {
    Deliver("a10", "held");
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    // This message has neither a Date nor a Message-ID line.
    fake.Mailbox.push_back({"u2", "From: Bob <bob@example.com>\r\nSubject: undated\r\n\r\nx\r\n"});
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(2));
    const TMailItem& undated = Work().Mail.Items(1);
    EXPECT_EQ(undated.MsgID, "0");
    EXPECT_TRUE(undated.New);
    EXPECT_EQ(undated.Date, "");
    EXPECT_FALSE(Work().Mail.Items(0).New);
}

// The list shows long header texts cut and marked, while the whole subject reaches the
// rules, and the fields after a long field are still read.
TEST_F(CheckCycle, LongHeaderTextsAreCutForTheList) {
    // The subject is 20000 characters, far past kMaxDisplayField.
    const std::string subject(20000, 's');
    // A rule on the whole subject shows what the rules see.
    TRuleItem& whole = engine.Filter.Rules.Add();
    whole.Enabled = true;
    whole.Area = 2; // Subject
    whole.Func = 1; // Equals
    whole.Text = subject;
    // A match marks the item Ignored, which is the visible proof that the rule saw the uncut
    // subject.
    whole.Ignore = true;
    fake.Mailbox.push_back(
        {"u1", TFakeProtocol::MakeMessage(
                   std::string(20000, 'n') + " <bob@example.com>", subject, "u1",
                   "X-Unknown: " + std::string(20000, 'u') + "\r\nX-Priority: 1\r\n")});
    // The long X-Unknown field comes before X-Priority: 1, so a Priority of 0 shows that the
    // fields after it were still read.
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    const TMailItem& item = Work().Mail.Items(0);
    const std::string ellipsis = "\xe2\x80\xa6";
    // The cut keeps kMaxDisplayField - 3 bytes and adds the three ellipsis bytes, so the text is
    // exactly kMaxDisplayField bytes long.
    EXPECT_EQ(item.Subject, std::string(kMaxDisplayField - 3, 's') + ellipsis);
    EXPECT_EQ(item.From, std::string(kMaxDisplayField - 3, 'n') + ellipsis);
    // The address is not cut, though the display name before it is.
    EXPECT_EQ(item.FromAddress, "bob@example.com");
    EXPECT_EQ(item.MsgID.substr(item.MsgID.find('<')), "<u1@example.com>");
    EXPECT_NE(item.Date, "");
    EXPECT_EQ(item.Priority, 0);
    EXPECT_TRUE(item.Ignored); // the rule matched the whole subject
}

// Which command fetches a message, by the body options and the message size.
struct TFetchCase {
    const char* name;
    bool getBody;
    int getBodySize, getBodyLines;
    size_t messageBytes;
    const char* expected;
    bool bodyExpected;
};
// A 30*1024-byte message under a getBodySize of 50 is fetched whole with RETR. A 200*1024-byte one
// gets TOP with getBodyLines lines, where 0 lines means the header only. A getBodySize of 0 sets
// no limit, so the line count alone decides.
const TFetchCase kFetchCases[] = {
    // clang-format off
    {"HeaderOnly",             false, 0,  0,  30 * 1024,  "TOP 1 0",  false},
    {"SmallMessageWhole",      true,  50, 20, 30 * 1024,  "RETR 1",   true},
    {"LargeMessageFirstLines", true,  50, 20, 200 * 1024, "TOP 1 20", true},
    {"LargeMessageHeaderOnly", true,  50, 0,  200 * 1024, "TOP 1 0",  false},
    {"NoSizeLimitWhole",       true,  0,  0,  200 * 1024, "RETR 1",   true},
    {"NoSizeLimitFirstLines",  true,  0,  5,  200 * 1024, "TOP 1 5",  true},
    // clang-format on
};

// Each case runs as a CheckCycle test, with its own account and fake.
class FetchChoice : public CheckCycle, public ::testing::WithParamInterface<TFetchCase> {};

TEST_P(FetchChoice, FollowsTheBodyOptions) {
    const TFetchCase& c = GetParam();
    engine.Config.Options.GetBody = c.getBody;
    engine.Config.Options.GetBodySize = c.getBodySize;
    engine.Config.Options.GetBodyLines = c.getBodyLines;
    std::string body;
    // Body lines of 72 bytes are added until the body reaches at least messageBytes.
    while (body.size() < c.messageBytes)
        body += std::string(70, 'x') + "\r\n";
    fake.Mailbox.push_back(
        {"u1", TFakeProtocol::MakeMessage("bob@example.com", "big", "u1") + body});
    WatchMessages();
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    EXPECT_TRUE(Called(c.expected));
    // The plug-ins get a body only when the fetch carried one, so none after TOP 1 0.
    EXPECT_EQ(TSeenByPlugins::Body.empty(), !c.bodyExpected);
    // The header handed to plug-ins begins with the From line written by MakeMessage.
    EXPECT_EQ(TSeenByPlugins::Header.rfind("From: bob@example.com\r\n", 0), 0u);
}

// Each instantiated case is named after its name field.
INSTANTIATE_TEST_SUITE_P(Retrieval, FetchChoice, ::testing::ValuesIn(kFetchCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CheckCycle, SizeInKilobytes) {
    struct {
        size_t bytes;
        bool reported;
        int32_t kilobytes;
    } cases[] = {{1023, true, 1}, {1024, true, 2}, {5000, false, 1}};
    for (const auto& c : cases) {
        fake.Mailbox.clear();
        std::string text = TFakeProtocol::MakeMessage("bob@example.com", "s", "x");
        // Pads or cuts the text to exactly c.bytes bytes.
        text.resize(c.bytes, 'x');
        // A fresh identifier for each case, together with the forced full check, makes every case
        // fetch its message anew.
        fake.Mailbox.push_back({"u" + std::to_string(c.bytes), text});
        fake.ReportSize = c.reported;
        engine.ForceFullCheck = true;
        ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
        EXPECT_EQ(Work().Mail.Items(0).Size, c.kilobytes) << c.bytes;
    }
}

TEST_F(CheckCycle, ItemFieldsFromTheHeader) {
    fake.Mailbox.push_back(
        {"u1", TFakeProtocol::MakeMessage(
                   "\"Smith, Bob\" <bob@example.com>", "=?UTF-8?B?SGVsbG8g4pyT?=", "u1",
                   "Cc: carol@example.com\r\nReply-To: Help <help@example.com>, x@example.com\r\n"
                   "X-Priority: 1 (Highest)\r\nContent-Type: multipart/mixed; boundary=b\r\n")});
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    const TMailItem& item = Work().Mail.Items(0);
    // The quoted display name loses its quotes and keeps its comma.
    EXPECT_EQ(item.From, "Smith, Bob");
    EXPECT_EQ(item.FromAddress, "bob@example.com");
    // No To line is passed here, so this value comes from the message MakeMessage builds.
    EXPECT_EQ(item.To, "ann@example.com");
    // Only the first Reply-To address is kept.
    EXPECT_EQ(item.ReplyTo, "help@example.com");
    EXPECT_EQ(item.Subject, "Hello \xE2\x9C\x93");
    EXPECT_EQ(item.Priority, 0);
    // A multipart Content-Type marks the item as having an attachment.
    EXPECT_TRUE(item.Attachment);
    EXPECT_EQ(item.UID, "u1");
    EXPECT_FALSE(item.Date.empty());
}

// A NUL byte in the header does not cut off the fields after it.
TEST_F(CheckCycle, NulInTheHeaderKeepsTheFieldsAfterIt) {
    using namespace std::string_literals;
    fake.Mailbox.push_back(
        {"u1", TFakeProtocol::MakeMessage("bob@example.com", "a\0b"s, "u1", "X-Priority: 1\r\n")});
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(1));
    const TMailItem& item = Work().Mail.Items(0);
    EXPECT_FALSE(item.Date.empty());
    EXPECT_NE(item.MsgID.find("u1@example.com"), std::string::npos) << item.MsgID;
    EXPECT_EQ(item.Priority, 0);
}

// A whole check against a POP3 server that lacks TOP and sends a header line of 20,000
// octets: RETR stands in for TOP, and every message after the long line is still listed.
TEST(CheckCycleOverPop3, ServerWithoutTopAndWithLongLinesIsChecked) {
    using namespace test;
    const std::string longLine = "X-Long: " + std::string(20000, 'h');
    // Builds a server reply: +OK, LF-ended header lines with a fixed Date, any extra lines, a body
    // line and the closing dot line.
    auto message = [&](const std::string& subject, const std::string& extra) {
        return "+OK\nFrom: bob@example.com\nSubject: " + subject +
               "\nDate: Tue, 15 Dec 2026 10:00:00 +0000\n" + extra + "\nbody\n.";
    };
    // The script fixes the exact exchange: login after CAPA fails, the UIDL listing, then LIST, a
    // fetch and UIDL n for each message, then QUIT. Once TOP is refused, messages 2 and 3 go
    // straight to RETR with no second TOP, and any other command breaks the script.
    TScriptedServer server(std::vector<TStep>{{Send, "+OK ready"},
                                              {Expect, "CAPA"},
                                              {Send, "-ERR"},
                                              {Expect, "USER ann"},
                                              {Send, "+OK"},
                                              {Expect, "PASS secret"},
                                              {Send, "+OK"},
                                              {Expect, "UIDL"},
                                              {Send, "+OK\n1 a\n2 b\n3 c\n."},
                                              {Expect, "LIST 1"},
                                              {Send, "+OK 1 20100"},
                                              {Expect, "TOP 1 0"},
                                              {Send, "-ERR unknown command"},
                                              {Expect, "RETR 1"},
                                              {Send, message("first", longLine + "\n")},
                                              {Expect, "UIDL 1"},
                                              {Send, "+OK 1 a"},
                                              {Expect, "LIST 2"},
                                              {Send, "+OK 2 100"},
                                              {Expect, "RETR 2"},
                                              {Send, message("second", "")},
                                              {Expect, "UIDL 2"},
                                              {Send, "+OK 2 b"},
                                              {Expect, "LIST 3"},
                                              {Send, "+OK 3 100"},
                                              {Expect, "RETR 3"},
                                              {Send, message("third", "")},
                                              {Expect, "UIDL 3"},
                                              {Send, "+OK 3 c"},
                                              {Expect, "QUIT"},
                                              {ExpectClosed}});
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine(host, clock, {folder.Path(), folder.Path()});
    engine.Filter.Lists.AllowList = {"*"};
    engine.Config.Options.TimeOut = 5;
    // Adds an account aimed at the scripted server's port, with the user and password the script
    // expects.
    TAccountItem& account = AddScriptedAccount(engine.Config, server.Port());
    ASSERT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), CheckedHolding(3))
        << account.Status;
    std::vector<std::string> subjects;
    for (const TMailItem& item : account.Mail)
        subjects.push_back(item.Subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(account.HasError) << account.Status;
    // Fails if any scripted step was left unused.
    server.ExpectFinished();
}

// A message the server refuses ends the check with the server's own reason.
TEST(CheckCycleOverPop3, RefusedMessageSaysTheServersReason) {
    using namespace test;
    // Login and listing as before; RETR is answered with -ERR and a reason, and the client must
    // still send QUIT afterwards.
    TScriptedServer server(std::vector<TStep>{{Send, "+OK ready"},
                                              {Expect, "CAPA"},
                                              {Send, "-ERR"},
                                              {Expect, "USER ann"},
                                              {Send, "+OK"},
                                              {Expect, "PASS secret"},
                                              {Send, "+OK"},
                                              {Expect, "UIDL"},
                                              {Send, "+OK\n1 a\n."},
                                              {Expect, "LIST 1"},
                                              {Send, "+OK 1 100"},
                                              {Expect, "RETR 1"},
                                              {Send, "-ERR message locked"},
                                              {Expect, "QUIT"},
                                              {ExpectClosed}});
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine(host, clock, {folder.Path(), folder.Path()});
    engine.Config.Options.TimeOut = 5;
    engine.Config.Options.GetBody = true; // the whole message: RETR
    // No size limit and no line count, so the whole message is fetched.
    engine.Config.Options.GetBodySize = 0;
    engine.Config.Options.GetBodyLines = 0;
    TAccountItem& account = AddScriptedAccount(engine.Config, server.Port());
    EXPECT_EQ(CheckAccount(engine, engine.Config.IdAt(1), true), kCheckFailed);
    EXPECT_TRUE(
        account.Status.starts_with("Retrieve Error: Unable to Retrieve Message: message locked"))
        << account.Status;
    // The reason must reach the user either as an error dialog or as a balloon; either one passes.
    bool told = false;
    for (const auto& [title, text] : host.Errors)
        told = told || text.find("message locked") != std::string::npos;
    for (const auto& balloon : host.Balloons)
        told = told || balloon.Text.find("message locked") != std::string::npos;
    EXPECT_TRUE(told);
    server.ExpectFinished();
}

} // namespace
// A check asked for while a preview downloads (the window pumps events meanwhile, so the
// tray's Check All or a hot key can come in) is refused: the server sees the preview's
// commands alone, and the preview still gets its message.
TEST(CheckCycleOverPop3, NoCheckStartsWhileAPreviewDownloads) {
    using namespace test;
    // The script holds only the preview's commands, LIST 1 and RETR 1 with no UIDL, so any command
    // from a check would break it.
    TScriptedServer server(std::vector<TStep>{{Send, "+OK ready"},
                                              {Expect, "CAPA"},
                                              {Send, "-ERR"},
                                              {Expect, "USER ann"},
                                              {Send, "+OK"},
                                              {Expect, "PASS secret"},
                                              {Send, "+OK"},
                                              {Expect, "LIST 1"},
                                              {Send, "+OK 1 40"},
                                              {Expect, "RETR 1"},
                                              {Send, "+OK\nSubject: Hi\n\nbody\n."},
                                              {Expect, "QUIT"},
                                              {Send, "+OK bye"},
                                              {ExpectClosed}});
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine(host, clock, {folder.Path(), folder.Path()});
    engine.Config.Options.TimeOut = 5;
    TAccountItem& account = AddScriptedAccount(engine.Config, server.Port());
    // Stays empty until the progress callback has tried the check once.
    std::optional<TCheckOutcome> checked;
    const TPreviewDownload download =
        FetchServerMessage(engine, engine.Config.IdAt(1), 1, [&](int64_t, int64_t) {
            if (checked) return;
            checked = CheckAccount(engine, engine.Config.IdAt(1), true);
            CheckAll(engine);
        });
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, kCheckNotRun);
    // The refused check names the preview as its reason in the status line, and CheckAll adds one
    // balloon with the same text.
    EXPECT_EQ(account.Status.rfind(std::string("Error: ") + kBusyPreviewing, 0), 0u)
        << account.Status;
    ASSERT_EQ(host.Balloons.size(), 1u);
    EXPECT_EQ(host.Balloons[0].Text, std::string("Error: ") + kBusyPreviewing);
    // The preview's text loses the +OK line and the final dot, and its LF line ends become CRLF.
    EXPECT_EQ(download.RawText, "Subject: Hi\r\n\r\nbody\r\n");
    server.ExpectFinished();
    EXPECT_TRUE(engine.Env.Run.Idle());
}

} // namespace qm
