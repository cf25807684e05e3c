// The deletion session over POP3 against a scripted server: with PIPELINING every identifier
// is compared against the session's listing first, then the DELEs go out in one window.
#include "checking/uServerDeletion.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uErrors.h"

#include "support/TRecordingHost.h"
#include "support/TScriptedAccount.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const std::string kRefusal = "Message identifiers don't match.\r\nThe Safe Delete option "
                             "prevented deletion of this message.";

// Login on a server that offers PIPELINING, then the session's identifier listing, in which
// message 3 no longer carries the identifier it had when it was checked.
std::vector<TStep> LoginAndListing() {
    return {{Send, "+OK ready"},
            {Expect, "CAPA"},
            {Send, "+OK\nUSER\nUIDL\nPIPELINING\n."},
            {Expect, "USER ann"},
            {Send, "+OK"},
            {Expect, "PASS secret"},
            {Send, "+OK"},
            {Expect, "CAPA"},
            {Send, "+OK\nUSER\nUIDL\nPIPELINING\n."},
            {Expect, "UIDL"},
            {Send, "+OK\n1 u1\n2 u2\n3 replaced\n4 u4\n."}};
}

class DeletionOverPop3 : public ::testing::Test {
protected:
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};

    // An account on the server holding messages 1-4 as the last check saw them.
    TAccountItem& Account(int port) {
        engine.Config.Options.TimeOut = 5;
        engine.Config.Options.SafeDelete = true;
        TAccountItem& account = AddScriptedAccount(engine.Config, port);
        for (int32_t n = 1; n <= 4; ++n) {
            TMailItem& item = account.Mail.Add();
            item.MsgNum = n;
            item.UID = "u" + std::to_string(n);
        }
        return account;
    }
};

} // namespace

// No UIDL n and no DELE goes out until every identifier was compared; then the DELEs of the
// messages that passed arrive in one window, before the server answers any of them.
TEST_F(DeletionOverPop3, DeletionsGoOutInOneWindowAfterTheComparison) {
    TScriptedServer server(LoginAndListing() + std::vector<TStep>{{Expect, "DELE 1"},
                                                                  {ExpectAhead, 2},
                                                                  {Send, "+OK"},
                                                                  {Send, "+OK"},
                                                                  {Send, "+OK"},
                                                                  {Expect, "DELE 2"},
                                                                  {Expect, "DELE 4"},
                                                                  {Expect, "QUIT"},
                                                                  {Send, "+OK bye"},
                                                                  {ExpectClosed}});
    TAccountItem& account = Account(server.Port());
    EXPECT_EQ(DeleteMessages(engine, account, {1, 2, 3, 4}), 3);
    server.ExpectFinished();
    EXPECT_EQ(account.Status, "3 message(s) deleted.");
    // Exactly message 3 was refused, with the words and the account error of a refusal.
    EXPECT_TRUE(account.HasError);
    ASSERT_EQ(host.Balloons.size(), 1u);
    EXPECT_EQ(host.Balloons[0].Text, kRefusal);
}

// A DELE the server refuses ends the pass with that refusal; the DELEs already sent are
// still answered and read, so that the answer to QUIT confirms them.
TEST_F(DeletionOverPop3, RefusedDeletionInTheWindowStillConfirmsTheOthers) {
    TScriptedServer server(LoginAndListing() + std::vector<TStep>{{Expect, "DELE 1"},
                                                                  {ExpectAhead, 2},
                                                                  {Send, "+OK"},
                                                                  {Send, "-ERR locked"},
                                                                  {Send, "+OK"},
                                                                  {Expect, "DELE 2"},
                                                                  {Expect, "DELE 4"},
                                                                  {Expect, "QUIT"},
                                                                  {Send, "+OK bye"},
                                                                  {ExpectClosed}});
    TAccountItem& account = Account(server.Port());
    try {
        DeleteMessages(engine, account, {1, 2, 3, 4});
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const EServerRefused& error) {
        EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
    }
    server.ExpectFinished();
    EXPECT_TRUE(engine.Env.Run.Idle());
}

// A session in which the server changed several messages reports the refusals once, at its
// end, with their number: one box or balloon per message would keep a user (or a quit
// request waiting for the session to end) answering boxes.
TEST_F(DeletionOverPop3, RefusalsOfOneSessionAreReportedOnce) {
    TScriptedServer server({{Send, "+OK ready"},
                            {Expect, "CAPA"},
                            {Send, "+OK\nUSER\nUIDL\n."},
                            {Expect, "USER ann"},
                            {Send, "+OK"},
                            {Expect, "PASS secret"},
                            {Send, "+OK"},
                            {Expect, "CAPA"},
                            {Send, "+OK\nUSER\nUIDL\n."},
                            {Expect, "UIDL"},
                            {Send, "+OK\n1 u1\n2 x2\n3 x3\n4 x4\n."},
                            {Expect, "UIDL 1"},
                            {Send, "+OK 1 u1"},
                            {Expect, "DELE 1"},
                            {Send, "+OK"},
                            {Expect, "UIDL 2"},
                            {Send, "+OK 2 x2"},
                            {Expect, "UIDL 3"},
                            {Send, "+OK 3 x3"},
                            {Expect, "UIDL 4"},
                            {Send, "+OK 4 x4"},
                            {Expect, "QUIT"},
                            {Send, "+OK bye"},
                            {ExpectClosed}});
    TAccountItem& account = Account(server.Port());
    EXPECT_EQ(DeleteMessages(engine, account, {1, 2, 3, 4}), 1);
    server.ExpectFinished();
    ASSERT_EQ(host.Balloons.size(), 1u);
    EXPECT_EQ(host.Balloons[0].Text, "3 messages were not deleted. The first:\r\n" + kRefusal);
    EXPECT_EQ(account.Status, "1 message(s) deleted.");
    EXPECT_TRUE(account.HasError);
}
