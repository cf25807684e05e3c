// The configuration layer's state: the options record, the accounts and the protocols they
// are checked with. It is read from and written to the folders of the environment it is
// made over, which it holds by reference.
#pragma once

#include "core/uEnvironment.h"
#include "core/uObjects.h"
#include "core/uPlugins.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TPluginPOP3;
class TTranscript;

// Every option of the options file, named after its key.
struct TOptions {
    // Every field of sections Options and MouseButtons but NumAccounts starts at its default
    // from the option table (config/uOptionTable.h), the one place defaults are written.
    TOptions();

    // [Options]
    int32_t Interval;
    bool TimerAccount;
    std::string Program;
    std::string Sound;
    bool ShowSplash;
    bool CheckStartup;
    bool AutoUpdate;
    bool Minimized;
    bool AnimatedTray;
    bool ResetTray;
    bool RotateIcon;
    bool ShowForm;
    bool Balloon;
    int32_t FirstWait;
    int32_t TimeOut;
    bool QuickCheck;
    bool CheckWhileMinimized;
    bool IgnoreRetrieveErrors;
    bool CheckOnline;
    int32_t TopLines;
    bool GetBody;
    int32_t GetBodyLines;
    int32_t GetBodySize;
    int32_t CheckingIcon;
    bool ShowViewed;
    bool CloseMinimize;
    bool MinimizeTray;
    bool NoError;
    bool MultilineAccounts;
    bool DeleteConfirm;
    bool OnTop;
    bool AdvInfo;
    int32_t AdvInfoDelay;
    bool HideViewed;
    bool DoubleClickDelay;
    bool UseMAPI;
    bool LogRules;
    bool SafeDelete;
    bool RememberViewed;
    bool BlackListSpam;
    bool DontCheckTimes;
    double DontCheckStart; // time of day as a fraction of a day
    double DontCheckEnd;
    bool PasswordProtect;
    std::string Password; // the lock's: its stored hash, or in clear until the next save
    int32_t NumAccounts = 0;
    // Keys of our own: POP3 pipelining (0 off, 1 when the server offers it) and the
    // addresses of the shared block-list feed and of its posting (empty: never contacted).
    int32_t Pipelining;
    std::string AutoUpdateFeedURL;
    std::string AutoUpdatePostURL;
    // The protocol transcript (Transcript.log in the data folder) is written when set.
    bool Transcript;
    // The parallel connections the challenges of a check go out over (1 to 10), and the
    // hours within which an address is not challenged again (0: every junked message gets
    // its challenge).
    int32_t SMTPConnections;
    int32_t ChallengeInterval;

    // [MouseButtons]
    int32_t Left, Right, Middle, Double;
    int32_t ShiftLeft, ShiftRight, ShiftMiddle;

    // [HotKeys]
    int32_t HotKeyAction[4] = {1, 2, 3, 4};
    int32_t HotKey[4] = {0, 0, 0, 0};

    // [Languages]: list[0] is always "English"
    std::vector<std::string> Languages{"English"};
    int32_t ActiveLanguage = 0;

    // [Plug-ins]
    struct TPluginEntry {
        int32_t PluginType = 0;
        std::string PluginName;
        std::string PluginDLLName;
        bool PluginEnabled = false;
    };
    std::vector<TPluginEntry> Plugins;
};

class TConfiguration {
public:
    explicit TConfiguration(TEnvironment& env);
    TConfiguration(const TConfiguration&) = delete;
    TConfiguration& operator=(const TConfiguration&) = delete;
    ~TConfiguration();

    TEnvironment& Env;

    TOptions Options;
    TAccountItems Accounts;
    std::vector<TProtocol> ProtocolTable; // entry 0: the built-in POP3
    std::vector<std::unique_ptr<TPlugin>> PluginList;
    bool FirstRun = false;
    std::string StatusSeparator = " -- ";
    // A transcript file chosen by the command-line program: written whatever the option
    // says, and never stored.
    std::string TranscriptFile;
    // Receives every transcript line as it is written, whether or not a file is written
    // (the command-line program's --debug); set before the first connection.
    std::function<void(std::string_view line)> TranscriptEcho;

    TPluginPOP3& BuiltInPOP3() { return *BuiltInPOP3_; }
    // The account with identity id. Throws std::out_of_range, naming the id, when no account
    // held has it (it was deleted, or never was).
    TAccountItem& Account(TAccountId id);
    const TAccountItem& Account(TAccountId id) const;
    // A hold on the account with identity id, which keeps it alive if it leaves the list;
    // throws as Account does.
    std::shared_ptr<TAccountItem> HoldAccount(TAccountId id) const;
    // The numbers of the front ends and of the numbered files: the identity of the account
    // shown under number (its position from 1). Throws std::out_of_range unless
    // 1 <= number <= AccountCount().
    TAccountId IdAt(int number) const;
    // The same where a number may name no account (a front end's "none shown"): kNoAccount
    // then.
    TAccountId FindIdAt(int number) const;
    int AccountCount() const { return static_cast<int>(Accounts.Count()); }
    // The number an account is shown under now (its position from 1), 0 when it left the list.
    int NumberOf(TAccountId id) const;
    int NumberOf(const TAccountItem& account) const { return NumberOf(account.Id); }
    // The transcript the next connection writes to, or nullptr when none is switched on;
    // asked at every connection, so a change of the option takes effect at the next one.
    std::shared_ptr<TTranscript> Transcript();

private:
    std::shared_ptr<TTranscript> Transcript_;
    std::unique_ptr<TPluginPOP3> BuiltInPOP3_;
};

} // namespace qm
