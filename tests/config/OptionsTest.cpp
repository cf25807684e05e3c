// Loading and saving the options record.
#include "checking/uEngine.h"
#include "config/uLockPassword.h"
#include "config/uOptions.h"
#include "config/uPasswordEncoding.h"
#include "core/uIniFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qm {
namespace {

using test::TTempFolder;

// The lock's password is hashed at a low cost, so that no test waits on scrypt.
const TLockPasswordCost kLowCost{.LogN = 10};

// The fixture works like the option table's. Its helpers read and write the options file by name,
// and OptionsFile parses it from the path the engine itself uses.
class OptionsTest : public ::testing::Test {
protected:
    TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};

    // Raw text is written, so tests can give malformed, hand-written or incomplete content.
    void WriteOptions(const std::string& text) { Data.Write("Quillmarsh.ini", text); }
    std::string OptionsText() { return Data.Read("Quillmarsh.ini"); }
    TIniFile OptionsFile() {
        TIniFile ini;
        // EXPECT is used here rather than ASSERT, because gtest's ASSERT macros can only be used
        // in functions that return void.
        EXPECT_TRUE(ini.Load(Engine.Env.Folders.OptionsFile()));
        return ini;
    }
};

TEST_F(OptionsTest, EmptyOrMissingFileGivesTheDefaults) {
    // The first pass has no file at all and the second has an empty one; both must give exactly
    // the same defaults.
    for (bool present : {false, true}) {
        if (present) WriteOptions("");
        Engine.Config.Options.TimeOut = 5; // a reload must not keep values from memory
        // A language is added before the reload, so the check below shows that loading replaces
        // the list rather than appending to it.
        Engine.Config.Options.Languages.push_back("Deutsch");
        LoadOptions(Engine.Config);
        const TOptions& o = Engine.Config.Options;
        EXPECT_EQ(o.Interval, 2);
        EXPECT_EQ(o.TimeOut, 120);
        EXPECT_TRUE(o.QuickCheck);
        EXPECT_TRUE(o.SafeDelete);
        EXPECT_TRUE(o.ShowSplash);
        EXPECT_TRUE(o.CloseMinimize);
        EXPECT_TRUE(o.MinimizeTray);
        EXPECT_TRUE(o.AdvInfo);
        EXPECT_TRUE(o.DoubleClickDelay);
        EXPECT_FALSE(o.AutoUpdate);
        EXPECT_FALSE(o.OnTop);
        EXPECT_EQ(o.CheckingIcon, 3);
        EXPECT_EQ(o.AdvInfoDelay, 20);
        // Times are held as fractions of a day: 20:00 is 20/24, about 0.8333.
        EXPECT_NEAR(o.DontCheckStart, 20.0 / 24, 1e-9);
        EXPECT_NEAR(o.DontCheckEnd, 8.0 / 24, 1e-9);
        EXPECT_EQ(o.Program, "");
        EXPECT_EQ(o.Sound, "");
        EXPECT_EQ(o.Password, "");
        EXPECT_EQ(o.Pipelining, 1);
        EXPECT_EQ(o.AutoUpdateFeedURL, "");
        EXPECT_EQ(o.AutoUpdatePostURL, "");
        EXPECT_EQ((std::vector{o.Left, o.Right, o.Middle, o.Double, o.ShiftLeft, o.ShiftRight,
                               o.ShiftMiddle}),
                  (std::vector{1, 2, 3, 1, 0, 0, 0}));
        EXPECT_EQ(std::vector(std::begin(o.HotKeyAction), std::end(o.HotKeyAction)),
                  (std::vector{1, 2, 3, 4}));
        EXPECT_EQ(std::vector(std::begin(o.HotKey), std::end(o.HotKey)), (std::vector{0, 0, 0, 0}));
        EXPECT_EQ(o.Languages, std::vector<std::string>{"English"});
        EXPECT_EQ(o.ActiveLanguage, 0);
        EXPECT_TRUE(o.Plugins.empty());
        EXPECT_EQ(o.NumAccounts, 0);
        // With no accounts stored, FirstRun is set; the next test shows it cleared once
        // NumAccounts=2 is read.
        EXPECT_TRUE(Engine.Config.FirstRun);
    }
}

// Some values fall back to their defaults (Interval=abc gives 2, DontCheckEnd=later gives 8/24).
// Others are read in another accepted form: TimeOut=0x3C gives 60, OnTop=2 reads as true, 21:30
// without seconds gives 21.5/24, and "$" marks hexadecimal, so Left=$5 gives 5.
TEST_F(OptionsTest, MalformedValuesTakeTheirDefaults) {
    WriteOptions("[Options]\nInterval=abc\nTimeOut=0x3C\nOnTop=2\nCloseMinimize=yes\n"
                 "DontCheckStart=21:30\nDontCheckEnd=later\nNumAccounts=2\n"
                 "[MouseButtons]\nLeft=$5\n[HotKeys]\nHotKey2=$6041\n");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.Interval, 2);
    EXPECT_EQ(Engine.Config.Options.TimeOut, 60);
    EXPECT_TRUE(Engine.Config.Options.OnTop);
    EXPECT_TRUE(Engine.Config.Options.CloseMinimize);
    EXPECT_NEAR(Engine.Config.Options.DontCheckStart, 21.5 / 24, 1e-9);
    EXPECT_NEAR(Engine.Config.Options.DontCheckEnd, 8.0 / 24, 1e-9);
    EXPECT_EQ(Engine.Config.Options.Left, 5);
    // File keys are numbered from 1 and the array from 0, so HotKey2 lands in HotKey[1].
    EXPECT_EQ(Engine.Config.Options.HotKey[1], 0x6041);
    EXPECT_EQ(Engine.Config.Options.NumAccounts, 2);
    EXPECT_FALSE(Engine.Config.FirstRun);
}

// The default sound: the user's program folder first, then beside the executable, then the
// installed share folder.
TEST_F(OptionsTest, DefaultSoundIsLookedUpBesideTheProgramAndWhereItIsInstalled) {
    // The fake installation holds bin/quillmarsh under a temporary prefix. From the executable's
    // path, ResolveFolders yields two resource folders: index 0 beside the executable and index 1
    // the share folder, as the two checks below show.
    TTempFolder prefix;
    prefix.Write("bin/quillmarsh", "");
    const TFolders resolved = ResolveFolders("", prefix.File("bin/quillmarsh"));
    ASSERT_EQ(resolved.ResourceFolders.size(), 2u);
    prefix.Write(std::string("share/quillmarsh/") + kDefaultSoundFile, "RIFF");
    // The engine is pointed at these folders, so its sound lookup searches the temporary prefix.
    Engine.Env.Folders.ResourceFolders = resolved.ResourceFolders;
    LoadOptions(Engine.Config);
    // Each folder is joined to the file name with no separator added, so it must already end with
    // one.
    EXPECT_EQ(Engine.Config.Options.Sound, resolved.ResourceFolders[1] + kDefaultSoundFile);
    // Each reload searches again, and each step adds a copy in a higher-priority place: first
    // share, then bin, then the user's program folder.
    prefix.Write(std::string("bin/") + kDefaultSoundFile, "RIFF");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.Sound, resolved.ResourceFolders[0] + kDefaultSoundFile);
    Program.Write(kDefaultSoundFile, "RIFF");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.Sound, Program.File(kDefaultSoundFile));
}

TEST_F(OptionsTest, DefaultSoundIsUsedOnlyWhenItExists) {
    Program.Write(kDefaultSoundFile, "RIFF");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.Sound, Program.File(kDefaultSoundFile));
    // An explicit empty Sound= means no sound and is kept; the default found at the previous load
    // is not brought back.
    WriteOptions("[Options]\nSound=\n");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.Sound, ""); // chosen: no sound
}

// The values are chosen to test quoting and exact storage: quotes and spaces in Program, leading
// spaces in Sound, '=', ';' and '"' in Password, a time with seconds (6:15:30 is 22530/86400),
// non-ASCII bytes in a language name, and two plug-ins.
TEST_F(OptionsTest, SavedOptionsLoadBack) {
    TOptions& o = Engine.Config.Options;
    o.Interval = 15;
    o.TimerAccount = true;
    o.Program = "\"/usr/bin/mail client\" --compose";
    o.Sound = "  /sounds/ding.wav";
    o.ShowSplash = false;
    o.TimeOut = 30;
    o.QuickCheck = false;
    o.CheckingIcon = 1;
    o.DontCheckTimes = true;
    o.DontCheckStart = 22.5 / 24;
    o.DontCheckEnd = (6 * 3600 + 15 * 60 + 30) / 86400.0;
    o.PasswordProtect = true;
    o.Password = "p=a;s\"s";
    o.Pipelining = 0;
    o.AutoUpdateFeedURL = "https://feed.example/list.xml";
    o.Right = 7;
    o.ShiftMiddle = 9;
    o.HotKeyAction[3] = 11;
    o.HotKey[0] = 0x4000 | 'Q';
    o.Languages = {"English", "Deutsch",
                   "Fran\xC3\xA7"
                   "ais"};
    o.ActiveLanguage = 2;
    o.Plugins = {{1, "IMAP", "imap.so", true}, {0, "Notify", "notify.so", false}};
    SaveOptions(Engine.Config, kLowCost);

    // A second engine over the same folders starts with nothing in memory, so every value checked
    // must come from the file.
    TEngine loaded{Host, Clock, Engine.Env.Folders};
    LoadOptions(loaded.Config);
    const TOptions& l = loaded.Config.Options;
    EXPECT_EQ(l.Interval, 15);
    EXPECT_TRUE(l.TimerAccount);
    EXPECT_EQ(l.Program, o.Program);
    EXPECT_EQ(l.Sound, o.Sound);
    EXPECT_FALSE(l.ShowSplash);
    EXPECT_EQ(l.TimeOut, 30);
    EXPECT_FALSE(l.QuickCheck);
    EXPECT_EQ(l.CheckingIcon, 1);
    EXPECT_TRUE(l.DontCheckTimes);
    EXPECT_NEAR(l.DontCheckStart, o.DontCheckStart, 1e-9);
    EXPECT_NEAR(l.DontCheckEnd, o.DontCheckEnd, 1e-9);
    EXPECT_TRUE(l.PasswordProtect);
    EXPECT_TRUE(IsLockPasswordHash(l.Password)) << l.Password;
    // Only the hash is loaded back, so the password can only be checked by matching against it,
    // not compared as text.
    EXPECT_TRUE(LockPasswordMatches(l.Password, o.Password));
    EXPECT_EQ(l.Pipelining, 0);
    EXPECT_EQ(l.AutoUpdateFeedURL, o.AutoUpdateFeedURL);
    EXPECT_EQ(l.Right, 7);
    EXPECT_EQ(l.ShiftMiddle, 9);
    EXPECT_EQ(l.HotKeyAction[3], 11);
    EXPECT_EQ(l.HotKey[0], 0x4000 | 'Q');
    EXPECT_EQ(l.Languages, o.Languages);
    EXPECT_EQ(l.ActiveLanguage, 2);
    ASSERT_EQ(l.Plugins.size(), 2u);
    EXPECT_EQ(l.Plugins[0].PluginType, 1);
    EXPECT_EQ(l.Plugins[0].PluginName, "IMAP");
    EXPECT_EQ(l.Plugins[0].PluginDLLName, "imap.so");
    EXPECT_TRUE(l.Plugins[0].PluginEnabled);
    EXPECT_FALSE(l.Plugins[1].PluginEnabled);

    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadString("Options", "Password", ""), l.Password); // the hash, as stored
    // 22.5/24 of a day is written back as hours, minutes and seconds.
    EXPECT_EQ(ini.ReadString("Options", "DontCheckStart", ""), "22:30:00");
    EXPECT_EQ(ini.ReadString("Options", "QuickCheck", ""), "0");
    // Three languages are held but Count is 2. The default list holds one language and saves
    // Count=0, so Count counts the entries after the first.
    EXPECT_EQ(ini.ReadString("Languages", "Count", ""), "2");
}

// A new file holds every key of the fixed sections in this order, each in its default's
// stored form: the layout that other copies of the program read and write.
TEST_F(OptionsTest, ANewFileHoldsEveryKeyInItsOrder) {
    // A file loaded empty and saved again must match this text byte for byte. Lines end in CR LF,
    // hours are written without a leading zero (8:00:00), and NumAccounts is not written when the
    // file held none.
    WriteOptions("");
    LoadOptions(Engine.Config);
    SaveOptions(Engine.Config);
    EXPECT_EQ(OptionsText(),
              "[Options]\r\nInterval=2\r\nTimerAccount=0\r\nProgram=\r\nSound=\r\nShowSplash=1\r\n"
              "CheckStartup=0\r\nAutoUpdate=0\r\nMinimized=0\r\nAnimatedTray=0\r\nResetTray=0\r\n"
              "RotateIcon=0\r\nShowForm=0\r\nBalloon=0\r\nFirstWait=0\r\nTimeOut=120\r\n"
              "QuickCheck=1\r\nCheckWhileMinimized=0\r\nIgnoreRetrieveErrors=0\r\nCheckOnline=0\r\n"
              "TopLines=0\r\nGetBody=0\r\nGetBodyLines=0\r\nGetBodySize=0\r\nCheckingIcon=3\r\n"
              "ShowViewed=0\r\nCloseMinimize=1\r\nMinimizeTray=1\r\nNoError=0\r\n"
              "MultilineAccounts=0\r\nDeleteConfirm=0\r\nOnTop=0\r\nAdvInfo=1\r\n"
              "AdvInfoDelay=20\r\nHideViewed=0\r\nDoubleClickDelay=1\r\nUseMAPI=0\r\nLogRules=0\r\n"
              "SafeDelete=1\r\nRememberViewed=0\r\nBlackListSpam=0\r\nDontCheckTimes=0\r\n"
              "DontCheckStart=20:00:00\r\nDontCheckEnd=8:00:00\r\nPasswordProtect=0\r\n"
              "Password=\r\nPipelining=1\r\nAutoUpdateFeedURL=\r\nAutoUpdatePostURL=\r\n"
              "Transcript=0\r\nSMTPConnections=4\r\nChallengeInterval=24\r\n"
              "[MouseButtons]\r\nLeft=1\r\nRight=2\r\nMiddle=3\r\nDouble=1\r\nShiftLeft=0\r\n"
              "ShiftRight=0\r\nShiftMiddle=0\r\n"
              "[HotKeys]\r\nHotKeyAction1=1\r\nHotKey1=0\r\nHotKeyAction2=2\r\nHotKey2=0\r\n"
              "HotKeyAction3=3\r\nHotKey3=0\r\nHotKeyAction4=4\r\nHotKey4=0\r\n"
              "[Languages]\r\nActive=0\r\nCount=0\r\n"
              "[Plug-ins]\r\nCount=0\r\n");
}

TEST_F(OptionsTest, SavingKeepsAccountsAndOtherSections) {
    // The hand-written file has a comment, a blank line, spaces around '=', account sections and a
    // section the options code does not know.
    WriteOptions("; written by hand\n\n[Options]\nNumAccounts=2\nTimeOut = 45\n"
                 "[Account1]\nName=Home\nPassword=older\n[Account2]\nName=Work\n"
                 "[Position]\nLeft=10\n");
    LoadOptions(Engine.Config);
    Engine.Config.Options.Interval = 9;
    SaveOptions(Engine.Config);
    const std::string text = OptionsText();
    // A save drops comments and blank lines, but keeps every other section in its order with its
    // values unchanged, rewritten with CR LF.
    EXPECT_EQ(text.find("written by hand"), std::string::npos);
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Account1]\r\nName=Home\r\nPassword=older\r\n[Account2]\r\nName=Work\r\n"
                        "[Position]\r\nLeft=10\r\n"),
              std::string::npos)
        << text;
    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadInteger("Options", "NumAccounts", 0), 2);
    // The spaces around '=' in "TimeOut = 45" are read past, and the value survives the save.
    EXPECT_EQ(ini.ReadInteger("Options", "TimeOut", 0), 45);
    EXPECT_EQ(ini.ReadInteger("Options", "Interval", 0), 9);

    // NumAccounts is the account store's alone, even when memory says otherwise.
    Engine.Config.Options.NumAccounts = 5;
    // A save never writes the NumAccounts held in memory; it keeps the file's 2.
    SaveOptions(Engine.Config);
    EXPECT_EQ(OptionsFile().ReadInteger("Options", "NumAccounts", 0), 2);
    struct stat info {};
    ASSERT_EQ(stat(Engine.Env.Folders.OptionsFile().c_str(), &info), 0);
    // After a save, only the file's owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The lock's password was stored with the reversible encoding before it was hashed: such a
// value still opens the lock, and the next save replaces it with the hash.
TEST_F(OptionsTest, OlderLockPasswordFormsAreHashedOnSave) {
    // There are two older forms: a bare word and EncodePassword's bracketed form. DecodePassword
    // turns each into the text that must open the lock. For the bare word that is its decoded
    // bytes, not the word itself.
    for (const std::string& older : {std::string("older"), EncodePassword("Secret 1")}) {
        SCOPED_TRACE(older);
        WriteOptions("[Options]\nPassword=" + older + "\n");
        LoadOptions(Engine.Config);
        const std::string clear = DecodePassword(older);
        EXPECT_TRUE(LockPasswordMatches(Engine.Config.Options.Password, clear));
        SaveOptions(Engine.Config, kLowCost);
        const std::string stored = OptionsFile().ReadString("Options", "Password", "");
        EXPECT_TRUE(IsLockPasswordHash(stored)) << stored;
        EXPECT_TRUE(stored.starts_with("$scrypt$ln=10,r=8,p=1$")) << stored; // at the cost set
        // Neither the password itself nor its older stored form may remain anywhere in the saved
        // text.
        EXPECT_EQ(OptionsText().find(clear), std::string::npos);
        EXPECT_EQ(OptionsText().find(older), std::string::npos);
        LoadOptions(Engine.Config);
        EXPECT_TRUE(LockPasswordMatches(Engine.Config.Options.Password, clear));
        EXPECT_FALSE(LockPasswordMatches(Engine.Config.Options.Password, clear + "x"));
    }
}

// Loading again throws away unsaved changes: TimeOut returns to the file's 45 and Balloon to its
// default.
TEST_F(OptionsTest, CancelReadsEveryValueBackFromTheFile) {
    WriteOptions("[Options]\nTimeOut=45\nNumAccounts=0\n");
    LoadOptions(Engine.Config);
    Engine.Config.Options.TimeOut = 10;
    Engine.Config.Options.Balloon = true;
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.TimeOut, 45);
    EXPECT_FALSE(Engine.Config.Options.Balloon);
    // An account added and not saved yet stays counted.
    Engine.Config.Accounts.Add();
    // The account added in memory keeps NumAccounts at 1, even though the file says 0, and
    // FirstRun stays cleared.
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.NumAccounts, 1);
    EXPECT_FALSE(Engine.Config.FirstRun);
}

TEST_F(OptionsTest, BrokenOrUnstorableInputLeavesTheFileAlone) {
    // The NUL bytes make the file unreadable as text, so OptionsFileProblem reports it.
    const std::string broken = std::string("[Options]\r\nNumAccounts=3\r\n") + std::string(3, '\0');
    WriteOptions(broken);
    EXPECT_NE(OptionsFileProblem(Engine.Env.Folders.OptionsFile()), "");
    // The three accounts in the broken file are not read; loading falls back to every default.
    LoadOptions(Engine.Config); // every default, no complaint
    EXPECT_EQ(Engine.Config.Options.NumAccounts, 0);
    // A save over a broken file throws std::runtime_error, so the file is not overwritten and
    // stays byte for byte as it was.
    EXPECT_THROW(SaveOptions(Engine.Config), std::runtime_error);
    EXPECT_EQ(OptionsText(), broken);

    WriteOptions("[Options]\nTimeOut=45\n");
    EXPECT_EQ(OptionsFileProblem(Engine.Env.Folders.OptionsFile()), "");
    // A missing file is not a problem, and checking a good file does not change it.
    EXPECT_EQ(OptionsFileProblem(Data.File("missing.ini")), "");
    EXPECT_EQ(OptionsText(), "[Options]\nTimeOut=45\n");
}

// NumAccounts is clamped to kMaxAccounts, the language list stays within 1001 entries whatever
// Count claims, and a negative plug-in count gives an empty list.
TEST_F(OptionsTest, HostileCountsAreBounded) {
    WriteOptions("[Options]\nNumAccounts=2147483647\n[Languages]\nCount=2147483647\n"
                 "[Plug-ins]\nCount=-5\n");
    LoadOptions(Engine.Config);
    EXPECT_EQ(Engine.Config.Options.NumAccounts, kMaxAccounts);
    EXPECT_LE(Engine.Config.Options.Languages.size(), 1001u);
    EXPECT_TRUE(Engine.Config.Options.Plugins.empty());
}

} // namespace
} // namespace qm
