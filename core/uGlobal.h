// Program-wide records: the options record, the protocol table, the current message, the
// per-check state, and TEngine, the one object that owns the run's state.
#pragma once

#include "core/uHost.h"
#include "core/uObjects.h"
#include "core/uPlugins.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm {

class TPluginPOP3;
class TSmtpSession;
class TTranscript;

// Every option of the options file, named after its key.
struct TOptions {
    // [Options]
    int32_t Interval = 2;
    bool TimerAccount = false;
    std::string Program;
    std::string Sound;
    bool ShowSplash = true;
    bool CheckStartup = false;
    bool AutoUpdate = false;
    bool Minimized = false;
    bool AnimatedTray = false;
    bool ResetTray = false;
    bool RotateIcon = false;
    bool ShowForm = false;
    bool Balloon = false;
    int32_t FirstWait = 0;
    int32_t TimeOut = 120;
    bool QuickCheck = true;
    bool CheckWhileMinimized = false;
    bool IgnoreRetrieveErrors = false;
    bool CheckOnline = false;
    int32_t TopLines = 0;
    bool GetBody = false;
    int32_t GetBodyLines = 0;
    int32_t GetBodySize = 0;
    int32_t CheckingIcon = 3;
    bool ShowViewed = false;
    bool CloseMinimize = true;
    bool MinimizeTray = true;
    bool NoError = false;
    bool MultilineAccounts = false;
    bool DeleteConfirm = false;
    bool OnTop = false;
    bool AdvInfo = true;
    int32_t AdvInfoDelay = 20;
    bool HideViewed = false;
    bool DoubleClickDelay = true;
    bool UseMAPI = false;
    bool LogRules = false;
    bool SafeDelete = true;
    bool RememberViewed = false;
    bool BlackListSpam = false;
    bool DontCheckTimes = false;
    double DontCheckStart = 20.0 / 24; // time of day as a fraction of a day
    double DontCheckEnd = 8.0 / 24;
    bool PasswordProtect = false;
    std::string Password; // clear while running
    int32_t NumAccounts = 0;
    // Keys of our own: POP3 pipelining (0 off, 1 when the server offers it) and the
    // addresses of the shared block-list feed and of its posting (empty: never contacted).
    int32_t Pipelining = 1;
    std::string AutoUpdateFeedURL;
    std::string AutoUpdatePostURL;
    // The protocol transcript (Transcript.log in the data folder) is written when set.
    bool Transcript = false;

    // [MouseButtons]
    int32_t Left = 1, Right = 2, Middle = 3, Double = 1;
    int32_t ShiftLeft = 0, ShiftRight = 0, ShiftMiddle = 0;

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

// One entry of the protocol table.
struct TProtocol {
    std::string Name;
    int32_t Port = 110;                // negative: the protocol uses no server address or port
    TPluginProtocol* Plugin = nullptr; // not owned
};

// The parsed form of the message being retrieved; the filtering reads it.
struct TAddress {
    std::string Name;         // display name, decoded
    std::string Address;      // the address alone
    std::string Text() const; // bare address, or name (quoted when needed) and <address>
};

struct TCurrentMessage {
    std::vector<std::string> Headers; // one line per header line, continuation lines apart
    std::vector<std::string> Body;
    std::string ContentType;
    std::string Subject;
    std::string RawSubject;
    TAddress From;
    std::string RawFrom;
    std::string MsgId; // raw Message-Id value
    std::vector<TAddress> Recipients;
    std::vector<TAddress> CCList;
    std::vector<TAddress> ReplyTo;
    double Date = 0; // local day count; 0 when missing or unreadable
    std::string RawDate;
    int Priority = 2;

    void Clear() { *this = TCurrentMessage(); }
    std::string HeaderText() const; // the header lines joined with CR LF
    std::string BodyText() const;
};

// A message the filtering moved to the junk store whose raw text is not yet on disk: it is
// fetched, stored and its sender challenged once the account's messages are all filtered.
struct TPendingJunk {
    int32_t MsgNum = 0;
    std::string FileName; // identifies the junk entry
    std::string Sender;
    TCurrentMessage Message; // its header, for the challenge
    std::string Uid;         // the server's identifier, when it can be trusted
    bool Stored = false;     // an earlier check stored it already (the record says so)
    bool Challenged = false; // an earlier check challenged its sender already
};

// The junk names in use, so that naming a new junk file costs no scan of every entry.
struct TJunkNames {
    bool Known = false;                               // filled from every junk list
    std::unordered_set<std::string> Taken;            // lower-case file names
    std::unordered_map<std::string, long> NextNumber; // lower-case base -> next suffix
};

// State of the filtering during one account check.
struct TCheckState {
    std::vector<int32_t> PendingDeletions;
    std::vector<TPendingJunk> PendingJunk;
    bool SoundChosen = false;
    std::string RuleSound;
    bool ImportantMatched = false;
    // The junked messages earlier checks left on the server, read at the start of a check.
    TJunkRecord JunkRecord;
    TJunkNames JunkNames;
    std::string JunkStoreError; // why junked messages had to stay on the server
    int32_t ChallengesFailed = 0;
    std::string ChallengeError; // the last reason a challenge was not sent
    std::string SmtpGaveUp;     // set after a time-out: no more tries this check
};

// The allow and block lists with their state.
struct TLists {
    std::vector<std::string> AllowList;
    std::vector<std::string> BlockList;
    bool AllowSorted = false;
    bool BlockSorted = false;
    std::vector<std::string> NewlyBlocked;
    bool ListsChanged = false;
};

// The challenge settings; the filtering reads the current texts, saved or not.
struct TAutorespond {
    std::string AutorespondSubject;
    std::string AutorespondMessage;
    std::string AutorespondID;
    bool Changed = false; // edits not yet saved
};

// Where the program's files live: every file and folder name is spelt here alone.
struct TFolders {
    std::string DataFolder;    // options, rules, lists, caches (ends with '/')
    std::string ProgramFolder; // Junk, Accounts, Autorespond.dat, Update.xml (ends with '/')

    std::string OptionsFile() const { return DataFolder + "Quillmarsh.ini"; }
    std::string RulesFile() const { return DataFolder + "Rules.ini"; }
    std::string RulesLogFile() const { return DataFolder + "Rules.log"; }
    std::string AllowListFile() const { return DataFolder + "WhiteList.dat"; }
    std::string BlockListFile() const { return DataFolder + "BlackList.dat"; }
    std::string SeenCacheFile(int n) const {
        return DataFolder + "Account_" + std::to_string(n) + ".ids";
    }
    std::string JunkFolder() const { return ProgramFolder + "Junk/"; }
    std::string AccountsFolder() const { return ProgramFolder + "Accounts/"; }
    std::string AutorespondFile() const { return ProgramFolder + "Autorespond.dat"; }
    static constexpr const char* FeedFileName = "Update.xml";
};

// The composition root: owns every piece of the run's state. The desktop window owns one;
// the command-line program and every test create their own.
class TEngine {
public:
    TEngine(THost& host, TClock& clock, TFolders folders);
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    THost& Host;
    TClock& Clock;
    TFolders Folders;

    TOptions Options;
    TAccountItems Accounts;
    TRuleItems Rules;
    TLists Lists;
    std::vector<TProtocol> ProtocolTable; // entry 0: the built-in POP3
    std::vector<std::unique_ptr<TPlugin>> PluginList;
    TCurrentMessage CurrentMessage;
    TUniqueQueue CheckQueue;
    TCheckState CheckState;
    TAutorespond Autorespond;
    // The outgoing connection of the challenges sent during one account check.
    std::unique_ptr<TSmtpSession> ChallengeSession;

    bool Busy = false;
    bool AbortRequested = false;
    bool Deleting = false;
    bool ForceFullCheck = false;
    bool Rechecking = false; // the check that follows the deletions of a check
    bool AutoCheck = true;   // the AutoCheck switch: on at every start, not stored
    bool FirstRun = false;
    std::string LastCheckTime;
    std::string StatusSeparator = " -- ";
    // A transcript file chosen by the command-line program: written whatever the option
    // says, and never stored.
    std::string TranscriptFile;

    TPluginPOP3& BuiltInPOP3() { return *BuiltInPOP3_; }
    TAccountItem& Account(int n) { return Accounts.Items(static_cast<size_t>(n - 1)); }
    int AccountCount() const { return static_cast<int>(Accounts.Count()); }
    // The transcript the next connection writes to, or nullptr when none is switched on;
    // asked at every connection, so a change of the option takes effect at the next one.
    std::shared_ptr<TTranscript> Transcript();

private:
    std::shared_ptr<TTranscript> Transcript_;
    std::unique_ptr<TPluginPOP3> BuiltInPOP3_;
};

// Binds account n to the first protocol table entry whose name equals its Protocol exactly,
// else to entry 0, and installs the progress callback.
void BindProtocol(TEngine& engine, int n);
// Opens the connection of account n with its settings and the TimeOut option.
void ConnectAccount(TEngine& engine, int n);
// The server's unique identifier of one message, or "Error" and a random number when the
// server cannot tell (a placeholder that matches no stored identifier).
std::string FetchUID(TEngine& engine, int n, int32_t msgNum);
// Whether uid is the placeholder FetchUID gives when the server could not tell.
bool IsUidPlaceholder(const std::string& uid);

} // namespace qm
