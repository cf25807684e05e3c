// Mail as real servers deliver it, beyond what the mail format allows: lines far longer than
// 998 octets, NUL bytes, no From at all. Each such message is sorted like any other, its
// junk copy keeps every byte the server sent, and the messages after it are still sorted.
#include "checking/uCheckCycle.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "filtering/uJunkStore.h"

#include "support/TRecordingHost.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace qm {
namespace {

std::string Mail(const std::string& fromField, const std::string& subject,
                 const std::string& extraFields, const std::string& body) {
    static int counter = 0;
    return fromField + "To: ann@localhost\r\nSubject: " + subject +
           "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-ID: <real" +
           std::to_string(++counter) + "@example.org>\r\n" + extraFields + "\r\n" + body;
}

std::string From(const std::string& address) {
    return "From: " + address + "\r\n";
}

class RealWorldMail : public test::TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        engine = std::make_unique<TEngine>(host, clock, TFolders{folder.Path(), folder.Path()});
        engine->Filter.Autorespond.AutorespondSubject = "Please confirm";
        engine->Filter.Autorespond.AutorespondMessage = "Reply with this subject: %number";
        engine->Filter.Autorespond.AutorespondID = "ID-4711";
        engine->Filter.Lists.AllowList = {"friend@example.org"};
        TAccountItem& account = AddNewAccount(engine->Config);
        account.Name = "Ann";
        account.Server = "localhost";
        account.Port = sandbox->Pop3Port();
        account.Security = 2;
        account.Login = "ann";
        account.Password = sandbox->Password("ann");
        account.SMTPServer = "localhost";
        account.SMTPPort = sandbox->SmtpPort();
        account.SMTPSecurity = 2;
        account.SMTPAuth = 1;
        BindProtocol(engine->Config, engine->Config.Account(engine->Config.IdAt(1)));
    }
    TAccountItem& Account() { return engine->Config.Account(engine->Config.IdAt(1)); }
    TCheckOutcome Check() { return CheckAccount(*engine, engine->Config.IdAt(1), true); }

    // The junk copies of the sender's messages, read back from the junk store.
    std::vector<std::string> JunkCopies(const std::string& sender) {
        std::vector<std::string> copies;
        for (const TJunkEntry& entry : Account().JunkList)
            if (entry.FromAddress == sender)
                copies.push_back(test::TTempFolder::ReadPath(JunkFilePath(engine->Filter, entry)));
        return copies;
    }

    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    std::unique_ptr<TEngine> engine;
};

// Reports a copy that differs by sizes and the first differing offset, not by 100 KB dumps.
void ExpectSameBytes(const std::string& copy, const std::string& original) {
    if (copy == original) return;
    size_t at = 0;
    while (at < copy.size() && at < original.size() && copy[at] == original[at])
        ++at;
    ADD_FAILURE() << "the junk copy has " << copy.size() << " bytes, the message "
                  << original.size() << "; they differ from offset " << at
                  << (copy == original + ".\r\n" ? " (the copy holds the end marker)" : "");
}

struct TLongLineCase {
    const char* name;
    size_t headerLine; // octets of one header line, without CR LF; 0 for none
    size_t bodyLine;   // octets of one body line, without CR LF; 0 for none
};

const TLongLineCase kLongLineCases[] = {{"HeaderLine20000", 20000, 0},
                                        {"BodyLine100000", 0, 100000}};

void PrintTo(const TLongLineCase& c, std::ostream* out) {
    *out << c.name;
}

class LongLines : public RealWorldMail, public ::testing::WithParamInterface<TLongLineCase> {};

TEST_P(LongLines, AreJunkedWholeAndTheNextMessagesAreStillSorted) {
    std::string extra, body = "Hello.\r\n";
    if (GetParam().headerLine) {
        extra = "X-Tracking:";
        while (extra.size() < GetParam().headerLine)
            extra += " a1b2c3d4e5";
        extra.resize(GetParam().headerLine);
        extra += "\r\n";
    }
    if (GetParam().bodyLine) body += std::string(GetParam().bodyLine, 'x') + "\r\n";
    body += "Bye.\r\n";
    std::string longOne = Mail(From("bob@localhost"), "long", extra, body);
    std::string friendly = Mail(From("friend@example.org"), "after the long one", {}, "Hi.\r\n");
    std::string stranger = Mail(From("carol@localhost"), "also a stranger", {}, "Hi.\r\n");
    sandbox->Deliver("ann", longOne);
    sandbox->Deliver("ann", friendly);
    sandbox->Deliver("ann", stranger);

    ASSERT_EQ(Check(), CheckedHolding(1)) << Account().Status;
    EXPECT_FALSE(Account().HasError) << Account().Status;
    EXPECT_EQ(Account().Mail.Items(0).Subject, "after the long one");
    auto left = sandbox->Messages("ann");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("Subject: after the long one"), std::string::npos);

    auto longCopies = JunkCopies("bob@localhost");
    ASSERT_EQ(longCopies.size(), 1u);
    ExpectSameBytes(longCopies[0], longOne);
    auto strangerCopies = JunkCopies("carol@localhost");
    ASSERT_EQ(strangerCopies.size(), 1u);
    ExpectSameBytes(strangerCopies[0], stranger);
    // Both strangers were challenged.
    EXPECT_EQ(sandbox->MessageCount("bob"), 1u);
    EXPECT_EQ(sandbox->MessageCount("carol"), 1u);
}

INSTANTIATE_TEST_SUITE_P(RealWorldMail, LongLines, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RealWorldMail, NulBytesNeitherCutTheHeaderNorTheJunkCopy) {
    using namespace std::string_literals;
    // A NUL in a field before the subject and date of a message that is kept, and one in the
    // body of a message that is junked.
    std::string kept = Mail(From("friend@example.org"), "kept", "X-Odd: a\0b\r\n"s, "Hi.\r\n");
    size_t at = kept.find("To: ");
    kept.insert(at, "X-Early: before\0after\r\n"s);
    std::string junked = Mail(From("bob@localhost"), "junked", {},
                              "Start.\r\nbefore the NUL\0after the NUL\r\nEnd.\r\n"s);
    sandbox->Deliver("ann", kept);
    sandbox->Deliver("ann", junked);

    ASSERT_EQ(Check(), CheckedHolding(1)) << Account().Status;
    const TMailItem& item = Account().Mail.Items(0);
    EXPECT_EQ(item.Subject, "kept");
    EXPECT_NE(item.Date.find("2026"), std::string::npos) << "the date after the NUL was lost";
    std::string id = item.MsgID;
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(id.find("@example.org"), std::string::npos) << "the Message-ID was lost: " << id;
    auto copies = JunkCopies("bob@localhost");
    ASSERT_EQ(copies.size(), 1u);
    ExpectSameBytes(copies[0], junked);
    EXPECT_EQ(sandbox->MessageCount("ann"), 1u);
}

// Whatever the lists say, a message without a sender never leaves the server without one
// junk copy.
TEST_F(RealWorldMail, AllowEveryoneStillKeepsAMessageWithoutFrom) {
    engine->Filter.Lists.AllowList = {"*"};
    std::string anonymous = Mail({}, "who sent this?", {}, "Guess.\r\n");
    sandbox->Deliver("ann", anonymous);
    sandbox->Deliver("ann", Mail(From("friend@example.org"), "known", {}, "Hi.\r\n"));

    for (int check = 1; check <= 2; ++check) {
        const TCheckOutcome outcome = Check();
        EXPECT_NE(outcome, kCheckFailed) << Account().Status;
        bool onServer = false;
        for (const std::string& message : sandbox->Messages("ann"))
            if (message.find("Subject: who sent this?") != std::string::npos) onServer = true;
        std::vector<std::string> copies;
        for (const TJunkEntry& entry : Account().JunkList)
            copies.push_back(test::TTempFolder::ReadPath(JunkFilePath(engine->Filter, entry)));
        SCOPED_TRACE("after check " + std::to_string(check));
        EXPECT_LE(copies.size(), 1u);
        if (!onServer) {
            ASSERT_EQ(copies.size(), 1u) << "the message left the server without a junk copy";
            ExpectSameBytes(copies[0], anonymous);
        }
    }
}

} // namespace
} // namespace qm
