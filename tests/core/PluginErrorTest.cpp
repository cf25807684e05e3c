// A C protocol plug-in's failures, reported through LastErrorMsg and the optional ErrorKind,
// arrive as the same network error kinds as the built-in POP3's.
#include "checking/uEngine.h"
#include "checking/uServerDeletion.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "core/uPlugins.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace qm {
namespace {

using namespace test;

// What the scripted plug-in's entry points answer: they are plain C functions, so they read
// these.
const char* gLastError = nullptr;
// The kind that the scripted ErrorKind answers. Each case sets this and gLastError before
// classifying.
int32_t gErrorKind = 0;

// Stands in for the plug-in's LastErrorMsg entry point; a null answer means the plug-in reports no
// error.
const char* LastError() {
    return gLastError;
}
int32_t Kind() {
    return gErrorKind;
}
// A Connect entry point that does nothing, so the outcome of a connection depends only on
// LastErrorMsg and ErrorKind.
void ConnectNowhere(const char*, int32_t, const char*, const char*, const char*, int32_t) {}

// What ThrowIfPluginFailed threw, reduced to values that can be compared: the error's dynamic
// type, its message and the reply it carries.
struct TFailure {
    const std::type_info* Kind = nullptr; // nullptr: no error thrown
    std::string Message;
    std::string ServerReply;
};

// Catching ENetworkError by reference lets typeid give the most derived type thrown. An error of
// any other type leaves the function and fails the case.
TFailure Classify(TPluginProtocol& plugin, TPluginStep step) {
    try {
        ThrowIfPluginFailed(plugin, step);
    } catch (const ENetworkError& error) {
        return {&typeid(error), error.what(), error.ServerReply};
    }
    return {};
}

// Each failure a plug-in reports, with and without naming its kind, at the login and at a
// later command.
TEST(PluginError, FailuresMapToTheNetworkKinds) {
    struct TCase {
        const char* Name;
        const char* LastError;
        bool Exported; // the plug-in exports ErrorKind
        int32_t ErrorKind;
        TPluginStep Step;
        const std::type_info* Kind;
        bool KeepsReply; // the plug-in's text stands for the server's reply
    };
    const auto login = TPluginStep::Login;
    const auto command = TPluginStep::Command;
    // A null or empty text means no error, whatever the kind. Kinds 1 to 6 pick login refused, TLS
    // refused, time-out, connection lost, server refused and protocol violation, and kind 1 wins
    // even at a command. Kind 0, -1 and 7 count as unknown, as does a plug-in without ErrorKind;
    // then the step decides: Login gives ELoginRefused and Command gives EServerRefused. Only
    // refusals and protocol violations keep the text as ServerReply.
    const TCase cases[] = {
        {"no error", nullptr, true, 1, login, nullptr, false},
        {"empty error text", "", true, 1, command, nullptr, false},
        {"login, kind not exported", "denied", false, 0, login, &typeid(ELoginRefused), true},
        {"command, kind not exported", "denied", false, 0, command, &typeid(EServerRefused), true},
        {"login, kind unknown", "denied", true, 0, login, &typeid(ELoginRefused), true},
        {"command, kind unknown", "denied", true, 0, command, &typeid(EServerRefused), true},
        {"kind beyond the list", "denied", true, 7, login, &typeid(ELoginRefused), true},
        {"negative kind", "denied", true, -1, command, &typeid(EServerRefused), true},
        {"login refused", "denied", true, 1, command, &typeid(ELoginRefused), true},
        {"TLS refused", "bad certificate", true, 2, login, &typeid(ETlsRefused), false},
        {"time-out", "no answer", true, 3, login, &typeid(ETimeout), false},
        {"connection lost", "reset", true, 4, login, &typeid(EConnectionLost), false},
        {"server refused", "locked", true, 5, login, &typeid(EServerRefused), true},
        {"protocol violation", "garbage", true, 6, command, &typeid(EProtocolViolation), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPluginProtocol plugin;
        plugin.LastErrorMsgProc = &LastError;
        // ErrorKindProc is set only for the cases where the plug-in exports ErrorKind.
        if (c.Exported) plugin.ErrorKindProc = &Kind;
        gLastError = c.LastError;
        gErrorKind = c.ErrorKind;
        const TFailure failure = Classify(plugin, c.Step);
        if (!c.Kind) {
            EXPECT_EQ(failure.Kind, nullptr);
            continue;
        }
        ASSERT_NE(failure.Kind, nullptr);
        EXPECT_EQ(*failure.Kind, *c.Kind) << failure.Kind->name();
        EXPECT_EQ(failure.Message, "Plug-in Error: " + std::string(c.LastError));
        EXPECT_EQ(failure.ServerReply, c.KeepsReply ? c.LastError : "");
    }
    // Clears the text so that later tests see no error left over from this one.
    gLastError = nullptr;
}

// Connecting an account through a plug-in that reports an error ends in the typed error with
// the text users saw before; one without LastErrorMsg connects.
TEST(PluginError, ConnectingAnAccountThrowsThePluginsKind) {
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
    TPluginProtocol plugin;
    plugin.ConnectProc = &ConnectNowhere;
    engine.Config.ProtocolTable.push_back({"SCRIPTED", -1, &plugin});
    TAccountItem& account = engine.Config.Accounts.Add();
    account.Protocol = "SCRIPTED";
    // After BindProtocol the account's Plugin points at the table entry named SCRIPTED, as the
    // assert checks. IdAt(1) names the one account added.
    BindProtocol(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
    ASSERT_EQ(account.Plugin, &plugin);

    // With no LastErrorMsg entry point there is nothing to report a failure, so connecting goes
    // through.
    EXPECT_NO_THROW(ConnectAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(1))));
    plugin.LastErrorMsgProc = &LastError;
    // Without ErrorKind, a failure while connecting counts as a login refusal, and its text
    // follows the Plug-in Error prefix.
    gLastError = "wrong password";
    try {
        ConnectAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
        ADD_FAILURE() << "no error";
    } catch (const ELoginRefused& error) {
        EXPECT_STREQ(error.what(), "Plug-in Error: wrong password");
    }
    plugin.ErrorKindProc = &Kind;
    // Once ErrorKind is exported, the kind it names replaces the login default.
    gErrorKind = static_cast<int32_t>(TPluginErrorKind::Timeout);
    EXPECT_THROW(ConnectAccount(engine.Config, engine.Config.Account(engine.Config.IdAt(1))),
                 ETimeout);
    gLastError = nullptr;
    gErrorKind = 0;
}

// A retrieval the plug-in answers false: a refusal carrying the plug-in's text, unless the
// plug-in names a failure of the whole conversation, which throws as its kind.
TEST(PluginError, RefusedRetrievalKeepsThePluginsReason) {
    struct TCase {
        const char* Name;
        const char* LastError;
        int32_t ErrorKind;
        const std::type_info* Kind; // nullptr: a refusal
    };
    const TCase cases[] = {
        {"no text", nullptr, 0, nullptr},
        {"text, kind unknown", "message locked", 0, nullptr},
        {"server refused", "message locked", 5, nullptr},
        {"connection lost", "reset", 4, &typeid(EConnectionLost)},
        {"time-out", "no answer", 3, &typeid(ETimeout)},
    };
    // RetrieveRawProc always answers 0. With no kind, or with server refused (5), RetrieveRaw
    // returns Given false and the plug-in's text as Refusal, which is empty when the text is null.
    // Connection lost and time-out throw as their own types instead.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPluginProtocol plugin;
        // A lambda without captures converts to a plain function pointer, so it can act as a C
        // entry point.
        plugin.RetrieveRawProc = [](int32_t, char**) -> uint8_t { return 0; };
        plugin.LastErrorMsgProc = &LastError;
        plugin.ErrorKindProc = &Kind;
        gLastError = c.LastError;
        gErrorKind = c.ErrorKind;
        try {
            const TRetrieved answer = plugin.RetrieveRaw(1);
            EXPECT_EQ(c.Kind, nullptr) << "no error";
            EXPECT_FALSE(answer.Given);
            EXPECT_EQ(answer.Refusal, c.LastError ? c.LastError : "");
        } catch (const ENetworkError& error) {
            ASSERT_NE(c.Kind, nullptr) << error.what();
            EXPECT_EQ(typeid(error), *c.Kind);
        }
    }
    gLastError = nullptr;
    gErrorKind = 0;
}

// A deletion the plug-in does not do (it answers false, or has no Delete at all) is an
// error; nothing counts as deleted.
namespace {
// The scripted connection state that Connect, Disconnect and Connected share. Each case checks
// that it ends false, so a failed deletion leaves the plug-in disconnected.
bool gConnected = false;
void ConnectHere(const char*, int32_t, const char*, const char*, const char*, int32_t) {
    gConnected = true;
}
void DisconnectHere() {
    gConnected = false;
}
uint8_t IsConnected() {
    return gConnected ? 1 : 0;
}
// Sets the reason before answering failure, so LastErrorMsg has text to report when it is read
// afterwards.
uint8_t RefuseDelete(int32_t) {
    gLastError = "message locked";
    return 0;
}
uint8_t RefuseDeleteSilently(int32_t) {
    return 0;
}
} // namespace

TEST(PluginError, RefusedDeletionIsAnError) {
    struct TCase {
        const char* Name;
        TDeleteProc Delete;
        std::string Message;
    };
    // Without a reason, or without a Delete entry point at all, the message falls back to naming
    // message number 1.
    const TCase cases[] = {
        {"refused with a reason", &RefuseDelete, "Plug-in Error: message locked"},
        {"refused without one", &RefuseDeleteSilently, "Plug-in Error: message 1 was not deleted"},
        {"no Delete entry point", nullptr, "Plug-in Error: message 1 was not deleted"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingHost host;
        TFixedClock clock;
        TTempFolder folder;
        TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
        engine.Config.Options.SafeDelete = false;
        TPluginProtocol plugin;
        plugin.ConnectProc = &ConnectHere;
        plugin.DisconnectProc = &DisconnectHere;
        plugin.ConnectedProc = &IsConnected;
        plugin.LastErrorMsgProc = &LastError;
        plugin.DeleteProc = c.Delete;
        engine.Config.ProtocolTable.push_back({"SCRIPTED", -1, &plugin});
        TAccountItem& account = engine.Config.Accounts.Add();
        account.Protocol = "SCRIPTED";
        BindProtocol(engine.Config, engine.Config.Account(engine.Config.IdAt(1)));
        // One known message, numbered 1, which both deletion paths are asked to remove.
        account.Mail.Add().MsgNum = 1;
        // Both paths must fail the same way: they throw EServerRefused, the account's Status does
        // not mention deleted, and the plug-in ends disconnected.
        for (bool one : {true, false}) {
            SCOPED_TRACE(one ? "DeleteOneMessage" : "DeleteMessages");
            // Status and the error text are cleared so that each pass checks only its own outcome.
            account.Status.clear();
            gLastError = nullptr;
            try {
                if (one)
                    DeleteOneMessage(engine, engine.Config.IdAt(1), 1, "");
                else
                    DeleteMessages(engine, engine.Config.IdAt(1), {1}, true);
                ADD_FAILURE() << "counted as deleted";
            } catch (const EServerRefused& error) {
                EXPECT_EQ(error.what(), c.Message);
            }
            EXPECT_EQ(account.Status.find("deleted"), std::string::npos) << account.Status;
            EXPECT_FALSE(gConnected);
        }
    }
    gLastError = nullptr;
}

} // namespace
} // namespace qm
