// The Preview command's operation against a scripted POP3 server: what the window is to
// show and say for each way a preview ends, the run it holds and announces, and junk files.
#include "review/uPreviewing.h"

#include "core/uFiles.h"
#include "filtering/uJunkStore.h"

#include "support/TPop3Scripts.h"
#include "support/TRecordingHost.h"
#include "support/TScriptedAccount.h"
#include "support/TScriptedServer.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace qm {
namespace {

using namespace test;

// The preview window as the operation drives it: what it was asked, in order, and whether
// a run was under way when it was asked to show the parsing.
class TRecordingDisplay : public TPreviewDisplay {
public:
    explicit TRecordingDisplay(const TEngine& engine) : Engine_(engine) {}
    std::vector<std::string> Calls; // "open", "progress" (once for a series), "processing"
    bool ClosedAtOpen = false;      // the user closes the window as it opens
    bool RunningWhileProcessing = false;
    std::function<void(int64_t received)> OnProgress;

    void Open() override {
        Calls.push_back("open");
        Closed_ = ClosedAtOpen;
    }
    void Progress(int64_t received, int64_t) override {
        if (Calls.back() != "progress") Calls.push_back("progress");
        if (OnProgress) OnProgress(received);
    }
    void Processing() override {
        Calls.push_back("processing");
        RunningWhileProcessing = !Engine_.Env.Run.Idle();
    }
    bool Stopped() const override { return Closed_; }

private:
    const TEngine& Engine_;
    bool Closed_ = false;
};

class Previewing : public ::testing::Test {
protected:
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};

    void Account(int port) {
        engine.Config.Accounts.Clear();
        engine.Config.Options.TimeOut = 5;
        AddScriptedAccount(engine.Config, port);
    }
};

// Each way a server preview ends, and what the window shows and says for it. The window
// never opens for a refused preview; it opens before the connection otherwise, and the
// Previewing run covers the download only, announced as it starts and ends.
TEST_F(Previewing, EachEndTellsTheWindowWhatToShowAndSay) {
    const std::vector<TStep> refused = {
        {Expect, "LIST 1"}, {Send, "+OK 1 10"}, {Expect, "RETR 1"}, {Send, "-ERR message locked"}};
    struct TCase {
        const char* name;
        std::vector<TStep> steps; // empty: no server listens
        bool ignoreErrors = false;
        bool closedAtOpen = false;
        bool busy = false;
        TPreviewEnd end;
        TPreviewNotice notice;
        std::string text; // how the notice starts
        std::vector<std::string> calls;
    };
    const TCase cases[] = {
        {"the message",
         {{Expect, "LIST 1"},
          {Send, "+OK 1 40"},
          {Expect, "RETR 1"},
          {Send, "+OK\nSubject: Hi\n\nline\n."}},
         false,
         false,
         false,
         TPreviewEnd::Show,
         TPreviewNotice::None,
         "",
         {"open", "progress", "processing"}},
        {"a refused download",
         refused,
         false,
         false,
         false,
         TPreviewEnd::Close,
         TPreviewNotice::Error,
         "Unable to Retrieve message.\r\n\r\nThe server did not give the message: message locked",
         {"open", "progress"}},
        {"a refused download, errors ignored",
         refused,
         true,
         false,
         false,
         TPreviewEnd::KeepEmpty,
         TPreviewNotice::None,
         "",
         {"open", "progress"}},
        {"no server",
         {},
         false,
         false,
         false,
         TPreviewEnd::Close,
         TPreviewNotice::Status,
         "The message could not be previewed: ",
         {"open"}},
        {"closed as it opened",
         {},
         false,
         true,
         false,
         TPreviewEnd::Close,
         TPreviewNotice::None,
         "",
         {"open"}},
        {"a check runs",
         {},
         false,
         false,
         true,
         TPreviewEnd::Close,
         TPreviewNotice::Error,
         "Cannot preview a message while an account is being checked.",
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TScriptedServer> server;
        if (!c.steps.empty())
            server = std::make_unique<TScriptedServer>(LoginWithTop() + c.steps + kQuitAndClose);
        Account(server ? server->Port() : 1);
        engine.Config.Options.IgnoreRetrieveErrors = c.ignoreErrors;
        TRecordingDisplay display(engine);
        display.ClosedAtOpen = c.closedAtOpen;
        std::optional<TRunState::TScope> checking;
        if (c.busy) checking.emplace(engine.Env.Run.Enter(TActivity::Checking));
        host.RunStates.clear();

        const TPreviewOutcome outcome =
            PreviewFromServer(engine, engine.Config.IdAt(1), 1, display);
        if (server) server->ExpectFinished();
        EXPECT_EQ(outcome.End, c.end);
        EXPECT_EQ(outcome.Notice, c.notice);
        EXPECT_TRUE(outcome.Text.starts_with(c.text)) << outcome.Text;
        if (c.notice == TPreviewNotice::None) {
            EXPECT_EQ(outcome.Text, "");
        }
        EXPECT_EQ(outcome.Message != nullptr, c.end == TPreviewEnd::Show);
        EXPECT_EQ(display.Calls, c.calls);
        EXPECT_FALSE(display.RunningWhileProcessing);
        EXPECT_FALSE(engine.Config.Account(engine.Config.IdAt(1)).Plugin->Connected());
        const std::vector<TActivity> told =
            c.busy ? std::vector<TActivity>()
                   : std::vector<TActivity>{TActivity::Previewing, TActivity::Idle};
        EXPECT_EQ(host.RunStates, told);
    }
}

TEST_F(Previewing, ShownMessageIsParsedOnceForTheWindowAndItsParts) {
    // The server's lines end in LF here; the message arrives with CR LF.
    const std::string message = "Subject: Hi\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/mixed; boundary=b\n\n"
                                "--b\nContent-Type: text/plain\n\nHello\n"
                                "--b\nContent-Type: application/pdf; name=a.pdf\n"
                                "Content-Transfer-Encoding: base64\n\nJVBERg==\n--b--\n";
    TScriptedServer server(LoginWithTop() +
                           std::vector<TStep>{{Expect, "LIST 1"},
                                              {Send, "+OK 1 300"},
                                              {Expect, "RETR 1"},
                                              {Send, "+OK\n" + message + "."}} +
                           kQuitAndClose);
    Account(server.Port());
    TRecordingDisplay display(engine);
    const TPreviewOutcome outcome = PreviewFromServer(engine, engine.Config.IdAt(1), 1, display);
    server.ExpectFinished();
    ASSERT_EQ(outcome.End, TPreviewEnd::Show);
    std::string received;
    for (char c : message)
        received += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(outcome.Message->Raw(), received);
    EXPECT_EQ(outcome.Message->Content().Subject, "Hi");
    ASSERT_EQ(outcome.Message->Content().Parts.size(), 2u);
    EXPECT_EQ(outcome.Message->Part(1), "%PDF");
}

// Stop in the middle of the download: the window goes without a word, at once.
TEST_F(Previewing, StopClosesTheWindowSilently) {
    TScriptedServer server(StalledDownload());
    Account(server.Port());
    TRecordingDisplay display(engine);
    display.OnProgress = [this](int64_t received) {
        if (received > 0) StopPreview(engine.Config);
    };
    const TPreviewOutcome outcome = PreviewFromServer(engine, engine.Config.IdAt(1), 1, display);
    EXPECT_EQ(outcome.End, TPreviewEnd::Close);
    EXPECT_EQ(outcome.Notice, TPreviewNotice::None);
    EXPECT_EQ(display.Calls, (std::vector<std::string>{"open", "progress"}));
    EXPECT_FALSE(engine.Config.Account(engine.Config.IdAt(1)).Plugin->Connected());
    EXPECT_TRUE(engine.Env.Run.Idle());
    server.Stop();
}

TEST_F(Previewing, JunkFileIsParsedOrAnInformationBoxSaysWhyNot) {
    const std::string junk = JunkFolder(engine.Filter);
    std::filesystem::create_directories(junk);
    WriteFileAtomic(junk + "a.eml", "Subject: Offer\r\n\r\nBuy now.\r\n");
    const TPreviewOutcome shown = PreviewFromJunk(engine.Filter, "a.eml");
    EXPECT_EQ(shown.End, TPreviewEnd::Show);
    EXPECT_EQ(shown.Notice, TPreviewNotice::None);
    ASSERT_TRUE(shown.Message);
    EXPECT_EQ(shown.Message->Content().Subject, "Offer");

    const TPreviewOutcome gone = PreviewFromJunk(engine.Filter, "gone.eml");
    EXPECT_EQ(gone.End, TPreviewEnd::Close);
    EXPECT_EQ(gone.Notice, TPreviewNotice::Information);
    EXPECT_EQ(gone.Text, "Cannot preview this e-mail. It may have been deleted.");
    EXPECT_FALSE(gone.Message);
    EXPECT_TRUE(host.RunStates.empty()); // reading a file is no run
}

// Runs nest; each start and end reaches the host, with the innermost run left.
TEST_F(Previewing, RunStateTellsTheHostOfEveryStartAndEnd) {
    {
        const auto checking = engine.Env.Run.Enter(TActivity::Checking);
        {
            const auto deleting = engine.Env.Run.Enter(TActivity::Deleting);
            engine.Env.Run.RequestStop(); // no change of what runs: not told
        }
    }
    EXPECT_EQ(host.RunStates, (std::vector<TActivity>{TActivity::Checking, TActivity::Deleting,
                                                      TActivity::Checking, TActivity::Idle}));
}

} // namespace
} // namespace qm
