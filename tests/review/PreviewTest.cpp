// Downloading a message for the preview from a scripted POP3 server (size, RETR or TOP,
// progress, Stop, the size limit, refusals) and reading junk files.
#include "review/uPreview.h"

#include "config/uAccountStore.h"
#include "config/uConnection.h"
#include "core/uFiles.h"
#include "filtering/uJunkStore.h"

#include "support/TPop3Scripts.h"
#include "support/TRecordingHost.h"
#include "support/TScriptedAccount.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm {
namespace {

using namespace test;

class Preview : public ::testing::Test {
protected:
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};

    void Account(int port) {
        engine.Config.Options.TimeOut = 5;
        AddScriptedAccount(engine.Config, port);
    }
};

TEST_F(Preview, DownloadsTheWholeMessageWithProgressAndDisconnects) {
    TScriptedServer server(LoginWithTop() +
                           std::vector<TStep>{{Expect, "LIST 2"},
                                              {Send, "+OK 2 40"},
                                              {Expect, "RETR 2"},
                                              {Send, "+OK\nSubject: Hi\n\nline\n..dot\n."}} +
                           kQuitAndClose);
    Account(server.Port());
    std::vector<std::pair<int64_t, int64_t>> progress;
    const TPreviewDownload download =
        FetchServerMessage(engine, engine.Config.IdAt(1), 2, [&](int64_t bytes, int64_t size) {
            progress.emplace_back(bytes, size);
        });
    server.ExpectFinished();
    EXPECT_EQ(download.RawText, "Subject: Hi\r\n\r\nline\r\n.dot\r\n");
    EXPECT_FALSE(download.HeadersOnly);
    EXPECT_EQ(download.ServerSize, 40);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(int64_t{0}, int64_t{40}));
    EXPECT_EQ(progress.back().first, 27); // the lines received, with their line ends
    EXPECT_TRUE(engine.Env.Run.Idle());
}

TEST_F(Preview, TopLinesFetchesTheHeaderAndThatManyLines) {
    TScriptedServer server(LoginWithTop() +
                           std::vector<TStep>{{Expect, "LIST 1"},
                                              {Send, "+OK 1 9000"},
                                              {Expect, "TOP 1 10"},
                                              {Send, "+OK\nSubject: Hi\n\nfirst\n."}} +
                           kQuitAndClose);
    Account(server.Port());
    engine.Config.Options.TopLines = 10;
    const TPreviewDownload download = FetchServerMessage(engine, engine.Config.IdAt(1), 1, {});
    server.ExpectFinished();
    EXPECT_TRUE(download.HeadersOnly);
    EXPECT_EQ(download.RawText, "Subject: Hi\r\n\r\nfirst\r\n");
}

TEST_F(Preview, FailuresSayUnableToRetrieveAndCloseTheConnection) {
    const std::string overLimit = "+OK\n" + std::string(3000, 'a') + "\n" + std::string(3000, 'b');
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
        size_t maxBytes;
        std::string message;
    };
    const TCase cases[] = {
        {"over the limit by the size",
         {{Expect, "LIST 1"}, {Send, "+OK 1 70000000"}},
         kDefaultPreviewLimit,
         "Unable to Retrieve message.\r\n\r\nThe message is 66 MB, more than the 64 MB a "
         "preview downloads."},
        // A size past 32 bits reads as unknown; the answer itself is bounded then.
        {"claims 4 GB, sends more than the limit",
         {{Expect, "LIST 1"},
          {Send, "+OK 1 4294967296"},
          {Expect, "RETR 1"},
          {Send, overLimit},
          {Close}},
         1000,
         "Unable to Retrieve message.\r\n\r\nthe answer of the server to RETR is larger than"},
        // The server's reason reaches the user.
        {"refused RETR",
         {{Expect, "LIST 1"},
          {Send, "+OK 1 10"},
          {Expect, "RETR 1"},
          {Send, "-ERR message locked"}},
         kDefaultPreviewLimit,
         "Unable to Retrieve message.\r\n\r\nThe server did not give the message: message "
         "locked"},
        {"no such message",
         {{Expect, "LIST 1"}, {Send, "-ERR no such message"}},
         kDefaultPreviewLimit,
         "Unable to Retrieve message.\r\n\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool closes = c.steps.back().Kind == Close;
        TScriptedServer server(LoginWithTop() + c.steps +
                               (closes ? std::vector<TStep>{} : kQuitAndClose));
        engine.Config.Accounts.Clear();
        Account(server.Port());
        try {
            FetchServerMessage(engine, engine.Config.IdAt(1), 1, {}, c.maxBytes);
            ADD_FAILURE() << "no error";
        } catch (const EPreviewFailed& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
        }
        if (closes)
            server.Stop();
        else
            server.ExpectFinished();
        EXPECT_FALSE(engine.Config.Account(engine.Config.IdAt(1)).Plugin->Connected());
        EXPECT_TRUE(engine.Env.Run.Idle());
    }
}

// With TopLines, a server that refuses TOP and then RETR: its reason for RETR reaches the
// user, not a bare "did not give".
TEST_F(Preview, RefusedTopAndRetrSayTheServersReason) {
    TScriptedServer server(LoginWithTop() +
                           std::vector<TStep>{{Expect, "LIST 1"},
                                              {Send, "+OK 1 9000"},
                                              {Expect, "TOP 1 10"},
                                              {Send, "-ERR"},
                                              {Expect, "RETR 1"},
                                              {Send, "-ERR message locked"}} +
                           kQuitAndClose);
    Account(server.Port());
    engine.Config.Options.TopLines = 10;
    try {
        FetchServerMessage(engine, engine.Config.IdAt(1), 1, {});
        ADD_FAILURE() << "no error";
    } catch (const EPreviewFailed& error) {
        EXPECT_STREQ(error.what(), "Unable to Retrieve message.\r\n\r\nThe server did not give "
                                   "the message: message locked");
    }
    server.ExpectFinished();
}

TEST_F(Preview, StopEndsTheDownloadAtOnce) {
    TScriptedServer server(StalledDownload());
    Account(server.Port());
    int reports = 0;
    EXPECT_THROW(FetchServerMessage(engine, engine.Config.IdAt(1), 1,
                                    [&](int64_t bytes, int64_t) {
                                        if (bytes > 0 && ++reports == 1) StopPreview(engine.Config);
                                    }),
                 EUserAborted);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(engine.Config.Account(engine.Config.IdAt(1)).Plugin->Connected());
    EXPECT_TRUE(engine.Env.Run.Idle());
    server.Stop();
}

TEST_F(Preview, RefusedWhileACheckDeletionOrPreviewRuns) {
    Account(1); // never connected
    for (TActivity activity : {TActivity::Checking, TActivity::Deleting, TActivity::Previewing}) {
        const auto running = engine.Env.Run.Enter(activity);
        EXPECT_THROW(FetchServerMessage(engine, engine.Config.IdAt(1), 1, {}), EBusy);
    }
}

TEST_F(Preview, DeleteFromThePreviewOnlyWithSafeDeleteAndARealIdentifier) {
    Account(1);
    for (const char* uid : {"u1", "", "Error1234"}) {
        TMailItem& item = engine.Config.Account(engine.Config.IdAt(1)).Mail.Add();
        item.MsgNum =
            static_cast<int32_t>(engine.Config.Account(engine.Config.IdAt(1)).Mail.Count());
        item.UID = uid;
    }
    struct TCase {
        bool safeDelete;
        int32_t msgNum;
        const char* uid;
    };
    const TCase cases[] = {
        {true, 1, "u1"}, {true, 2, ""}, {true, 3, ""}, {true, 9, ""}, {false, 1, ""}};
    for (const TCase& c : cases) {
        engine.Config.Options.SafeDelete = c.safeDelete;
        EXPECT_EQ(PreviewDeleteUID(engine.Config, engine.Config.IdAt(1), c.msgNum), c.uid)
            << c.msgNum << c.safeDelete;
    }
}

TEST_F(Preview, JunkFilesAreReadUnchangedOrSayWhyNot) {
    const std::string junk = JunkFolder(engine.Filter);
    std::filesystem::create_directories(junk);
    WriteFileAtomic(junk + "a.eml", "Subject: x\r\n\r\nbody\xE9\r\n");
    WriteFileAtomic(junk + "empty.eml", "");
    std::filesystem::create_directories(junk + "dir.eml");
    WriteFileAtomic(folder.Path() + "/outside.eml", "secret");

    EXPECT_EQ(ReadJunkMessage(engine.Filter, "a.eml"), "Subject: x\r\n\r\nbody\xE9\r\n");
    EXPECT_EQ(ReadJunkMessage(engine.Filter, "empty.eml"), "");
    struct TCase {
        const char* name;
        const char* message;
    };
    const TCase cases[] = {
        {"gone.eml", "Cannot preview this e-mail. It may have been deleted."},
        {"../outside.eml", "Cannot preview this e-mail. It may have been deleted."},
        {"dir.eml", "Cannot preview this e-mail."},
    };
    for (const TCase& c : cases) {
        try {
            ReadJunkMessage(engine.Filter, c.name);
            ADD_FAILURE() << c.name;
        } catch (const EPreviewFailed& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    EXPECT_THROW(ReadJunkMessage(engine.Filter, "a.eml", 4), EPreviewFailed);
}

} // namespace
} // namespace qm
