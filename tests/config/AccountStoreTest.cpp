// Account sections of the options file, junk index files, deleting and moving accounts.
#include "checking/uEngine.h"
#include "config/uAccountStore.h"
#include "config/uPasswordEncoding.h"
#include "core/uIniFile.h"
#include "filtering/uAccountRules.h"
#include "filtering/uRulesFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using test::TTempFolder;

// Returns only the permission bits of path. The stat result is checked, so a missing path fails
// the test, and the zero-initialised info then yields mode 0 instead of garbage.
int FileMode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return static_cast<int>(info.st_mode & 0777);
}

TJunkEntry Entry(const std::string& from, double date, uint16_t size) {
    return {from, "Subject of " + from, "me@example.com", from + ".txt", date, size};
}

// Compares field by field, so each mismatching field is reported on its own and TJunkEntry needs
// no equality operator.
void ExpectSameEntry(const TJunkEntry& a, const TJunkEntry& b) {
    EXPECT_EQ(a.FromAddress, b.FromAddress);
    EXPECT_EQ(a.Subject, b.Subject);
    EXPECT_EQ(a.To, b.To);
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.Date, b.Date);
    EXPECT_EQ(a.Size, b.Size);
}

// Each test gets fresh, empty data and program folders. Data, Program, Host and Clock are declared
// before Engine so they are constructed first; Engine's initializer reads all four, and reordering
// these members would hand it unbuilt objects.
class AccountStoreTest : public ::testing::Test {
protected:
    TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};

    // Replaces the whole options file in the data folder. Later checks read the same file back
    // through Data.Read("Quillmarsh.ini").
    void WriteOptions(const std::string& text) { Data.Write("Quillmarsh.ini", text); }
    // Loads the file the engine itself writes. A failed load is reported by the EXPECT, but an
    // empty ini is still returned, so later reads just fall back to their defaults.
    TIniFile OptionsFile() {
        TIniFile ini;
        EXPECT_TRUE(ini.Load(Engine.Env.Folders.OptionsFile()));
        return ini;
    }
    // Three saved accounts A, B, C and rules naming each of them and all accounts.
    void ThreeAccountsWithRules() {
        // The name is set through the reference AddNewAccount returns, before anything is saved.
        for (const char* name : {"A", "B", "C"})
            AddNewAccount(Engine.Config).Name = name;
        // Each save writes one numbered section. After the loop the file holds Account1 to
        // Account3 with the names A, B, C.
        for (int n = 1; n <= 3; ++n)
            SaveAccount(Engine.Config, Engine.Config.IdAt(n));
        // Rules name accounts by number, with 0 meaning all accounts. The rules are added in the
        // order 1, 2, 3, 0, which the expected vectors below start from.
        for (int account : {1, 2, 3, 0})
            Engine.Filter.Rules.Add().Account = account;
    }
    // Collects each rule's account number in list order, so whole renumberings can be compared as
    // one vector.
    std::vector<int> RuleAccounts() {
        std::vector<int> accounts;
        for (const TRuleItem& rule : Engine.Filter.Rules)
            accounts.push_back(rule.Account);
        return accounts;
    }
};

// The cases show the rules. A numeric suffix after the last colon wins over the Port key and is
// cut from the server, and hex such as 0x3E3 counts as numeric. An empty suffix keeps the whole
// server and uses the key. A non-numeric suffix is cut but gives the default 110, not the key. An
// IPv6-like "fe80::1" stays whole.
TEST_F(AccountStoreTest, ServerWithPortOverridesThePortKey) {
    struct TCase {
        const char* Server;
        const char* Port;
        const char* ExpectedServer;
        int ExpectedPort;
    };
    const TCase cases[] = {
        {"pop.example.com:995", "110", "pop.example.com", 995},
        {"pop.example.com:", "111", "pop.example.com:", 111},
        {"pop.example.com:abc", "995", "pop.example.com", 110},
        {"pop.example.com:0x3E3", "110", "pop.example.com", 995},
        {"pop.example.com", "995", "pop.example.com", 995},
        {"fe80::1", "110", "fe80::1", 110},
        {":995", "110", "", 995},
    };
    // Every round rewrites the file and loads again. The count check of 1 shows LoadAccounts
    // replaces the list instead of appending to it.
    for (const auto& c : cases) {
        WriteOptions(std::string("[Options]\nNumAccounts=1\n[Account1]\nServer=") + c.Server +
                     "\nPort=" + c.Port + "\n");
        LoadAccounts(Engine.Config);
        ASSERT_EQ(Engine.Config.AccountCount(), 1);
        EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Server, c.ExpectedServer)
            << c.Server;
        EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Port, c.ExpectedPort) << c.Server;
    }

    // Saving after the split makes it permanent: the section then holds the bare host and the
    // suffix port, and the old Port=110 is overwritten.
    WriteOptions("[Options]\nNumAccounts=1\n[Account1]\nServer=host:995\nPort=110\n");
    LoadAccounts(Engine.Config);
    SaveAccount(Engine.Config, Engine.Config.IdAt(1));
    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadString("Account1", "Server", ""), "host");
    EXPECT_EQ(ini.ReadInteger("Account1", "Port", 0), 995);
}

TEST_F(AccountStoreTest, MissingKeysTakeTheirDefaults) {
    // Five sections, each lacking different keys. Account 4 also carries values that cannot be
    // used: Interval=abc and an unknown protocol.
    WriteOptions("[Options]\nNumAccounts=5\n[Account1]\nLogin=ann\n"
                 "[Account2]\nPort=995\nSMTPPort=465\n[Account3]\nServer=h:995\nSecurity=0\n"
                 "[Account4]\nEnabled=0\nInterval=abc\nProtocol=IMAP\n"
                 "[Account5]\nSMTPPort=465\nSecurity=1\nSMTPSecurity=1\n");
    LoadAccounts(Engine.Config);
    ASSERT_EQ(Engine.Config.AccountCount(), 5);
    // Account 1 sets only Login, so every other field shows its default: name "NoName", ports 110
    // and 25, POP3, enabled, interval 2, no password or SMTP authentication, and no seen IDs or
    // mail.
    const TAccountItem& a = Engine.Config.Account(Engine.Config.IdAt(1));
    EXPECT_EQ(a.Name, "NoName");
    EXPECT_EQ(a.Login, "ann");
    EXPECT_EQ(a.Port, 110);
    EXPECT_EQ(a.SMTPPort, 25);
    EXPECT_EQ(a.Protocol, "POP3");
    EXPECT_TRUE(a.Enabled);
    EXPECT_EQ(a.Interval, 2);
    EXPECT_EQ(a.Password, "");
    EXPECT_EQ(a.SMTPAuth, 0);
    EXPECT_TRUE(a.ViewedMsgIDs.empty() && a.Mail.Count() == 0);
    // The default plugin is the one in the first protocol table entry.
    EXPECT_EQ(a.Plugin, Engine.Config.ProtocolTable[0].Plugin);

    struct TSecurity {
        int Security, SMTPSecurity;
    };
    // A section from before TLS never sends its password in clear: STARTTLS is required
    // unless the port is a TLS port; a value written in the section is kept.
    const TSecurity expected[] = {{2, 2}, {3, 3}, {0, 2}, {2, 2}, {1, 1}};
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(n)).Security, expected[n - 1].Security)
            << n;
        EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(n)).SMTPSecurity,
                  expected[n - 1].SMTPSecurity)
            << n;
    }
    EXPECT_FALSE(Engine.Config.Account(Engine.Config.IdAt(4)).Enabled);
    // An interval that is not a number falls back to 2, not to 0.
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(4)).Interval, 2);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(4)).Plugin,
              Engine.Config.ProtocolTable[0].Plugin); // unknown protocol

    WriteOptions("[Account1]\nName=Unread\n"); // no NumAccounts: no accounts
    LoadAccounts(Engine.Config);
    EXPECT_EQ(Engine.Config.AccountCount(), 0);
}

TEST_F(AccountStoreTest, NewAccountsRoundTripEverySetting) {
    TAccountItem& fresh = AddNewAccount(Engine.Config);
    EXPECT_EQ(fresh.Name, "NoName");
    EXPECT_EQ(fresh.Port, 110);
    EXPECT_EQ(fresh.SMTPPort, 25);
    EXPECT_EQ(fresh.Protocol, "POP3");
    EXPECT_TRUE(fresh.Enabled);
    EXPECT_EQ(fresh.Interval, 2);
    EXPECT_EQ(fresh.Security, 2);
    EXPECT_EQ(fresh.SMTPSecurity, 2);

    TAccountItem& a = AddNewAccount(Engine.Config);
    const TAccountId id = a.Id;
    // Resets every setting to its type's default. The identity is then put back, because the store
    // looks the account up by it.
    a = {}; // every setting at its type's default
    a.Id = id;
    // A non-ASCII name, a password with quotes, '=' and a non-ASCII letter, and a quoted program
    // path with a space all test how values are escaped in the ini file.
    a.Name = "Work \xC3\xA9";
    a.Server = "pop.example.com";
    a.SMTPServer = "smtp.example.com";
    a.Port = 995;
    a.SMTPPort = 587;
    a.Protocol = "POP3";
    a.Login = "ann";
    a.Password = "p\xC3\xA4ss=\"word\"";
    a.MailProgram = "\"/opt/mail client/run\" -new";
    a.Sound = "/sounds/work.wav";
    a.Color = "clLime";
    a.Enabled = false;
    a.Interval = 15;
    a.Security = 3;
    a.SMTPSecurity = 2;
    a.SMTPAuth = 2;
    a.SMTPLogin = "ann@example.com";
    a.SMTPPassword = "smtp secret";
    a.CertPin = "AB:CD:EF";
    SaveAccount(Engine.Config, Engine.Config.IdAt(1));
    SaveAccount(Engine.Config, Engine.Config.IdAt(2));
    // The options file holds passwords, and the test requires it to be readable and writable by
    // the owner only.
    EXPECT_EQ(FileMode(Engine.Env.Folders.OptionsFile()), 0600);

    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadInteger("Options", "NumAccounts", 0), 2);
    // The stored password starts with '<', so the section does not hold the plain password written
    // above.
    EXPECT_EQ(ini.ReadString("Account2", "Password", "").front(), '<');
    // Booleans are stored as "0" and "1".
    EXPECT_EQ(ini.ReadString("Account2", "Enabled", ""), "0");

    // A second engine over the same folders shares no memory with the first, so every match below
    // proves what is on disk.
    TEngine loaded{Host, Clock, Engine.Env.Folders};
    LoadAccounts(loaded.Config);
    ASSERT_EQ(loaded.Config.AccountCount(), 2);
    const TAccountItem& l = loaded.Config.Account(loaded.Config.IdAt(2));
    EXPECT_EQ(l.Name, a.Name);
    EXPECT_EQ(l.Server, a.Server);
    EXPECT_EQ(l.SMTPServer, a.SMTPServer);
    EXPECT_EQ(l.Port, 995);
    EXPECT_EQ(l.SMTPPort, 587);
    EXPECT_EQ(l.Login, a.Login);
    EXPECT_EQ(l.Password, a.Password);
    EXPECT_EQ(l.MailProgram, a.MailProgram);
    EXPECT_EQ(l.Sound, a.Sound);
    EXPECT_EQ(l.Color, "clLime");
    EXPECT_FALSE(l.Enabled);
    EXPECT_EQ(l.Interval, 15);
    EXPECT_EQ(l.Security, 3);
    EXPECT_EQ(l.SMTPSecurity, 2);
    EXPECT_EQ(l.SMTPAuth, 2);
    EXPECT_EQ(l.SMTPLogin, a.SMTPLogin);
    EXPECT_EQ(l.SMTPPassword, a.SMTPPassword);
    EXPECT_EQ(l.CertPin, a.CertPin);
    // Account 1 was saved with fresh defaults, and its Security of 2 survives the round trip as
    // well.
    EXPECT_EQ(loaded.Config.Account(loaded.Config.IdAt(1)).Security, 2);

    // LoadAccount ("Cancel" on the account screen) reads the section back over edits.
    Engine.Config.Account(Engine.Config.IdAt(2)).Login = "edited";
    // An unsaved mail item. The reload must drop it along with the edited login.
    Engine.Config.Account(Engine.Config.IdAt(2)).Mail.Add();
    LoadAccount(Engine.Config, Engine.Config.IdAt(2));
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Login, "ann");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Mail.Count(), 0u);
}

TEST_F(AccountStoreTest, UnsavableAccountsLeaveTheFileAlone) {
    // A CRLF file ending in a NUL byte. The save must fail with runtime_error and leave the exact
    // bytes in place, with no partial rewrite.
    const std::string broken = std::string("[Options]\r\nNumAccounts=1\r\n") + '\0';
    WriteOptions(broken);
    AddNewAccount(Engine.Config);
    EXPECT_THROW(SaveAccount(Engine.Config, Engine.Config.IdAt(1)), std::runtime_error);
    EXPECT_EQ(Data.Read("Quillmarsh.ini"), broken);

    WriteOptions("[Options]\nNumAccounts=0\n");
    // A 300-byte SMTP password is refused with invalid_argument before anything is written. The
    // file compares equal afterwards.
    Engine.Config.Account(Engine.Config.IdAt(1)).SMTPPassword = std::string(300, 'x');
    EXPECT_THROW(SaveAccount(Engine.Config, Engine.Config.IdAt(1)), std::invalid_argument);
    EXPECT_EQ(Data.Read("Quillmarsh.ini"), "[Options]\nNumAccounts=0\n");
    EXPECT_THROW(SaveAccount(Engine.Config, TAccountId{99}),
                 std::out_of_range); // no account has it
}

// Every check saves the junk index: a list the file holds already costs no write.
TEST_F(AccountStoreTest, AnUnchangedJunkIndexIsNotWrittenAgain) {
    TAccountItem& account = AddNewAccount(Engine.Config);
    account.Name = "Home";
    account.JunkList = {Entry("a@example.com", 46000.25, 3)};
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    // Junk indexes live in the program folder as Accounts/<name>.dat.
    const std::string path = Program.File("Accounts/Home.dat");
    // Returns 0 when the file is missing. The test relies on a save that writes giving the file a
    // new inode, so an unchanged inode means nothing was written.
    auto inode = [&] {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto written = inode();
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_EQ(inode(), written);
    // Loading and saving again must not write either: the parsed list matches the file byte for
    // byte.
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_EQ(inode(), written); // as read is as written

    // One changed field is enough to make the save write, and the reload confirms the new Size of
    // 4.
    account.JunkList.front().Size = 4;
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_NE(inode(), written);
    account.JunkList.clear();
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    ASSERT_EQ(account.JunkList.size(), 1u);
    EXPECT_EQ(account.JunkList.front().Size, 4);

    std::filesystem::remove(path); // gone behind the program's back: written again
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_TRUE(Program.Exists("Accounts/Home.dat"));
}

TEST_F(AccountStoreTest, JunkIndexReadsBackInReverseOrder) {
    TAccountItem& account = AddNewAccount(Engine.Config);
    account.Name = "Home";
    const TJunkEntry a = Entry("a@example.com", 46000.25, 3);
    const TJunkEntry b = Entry("b@example.com", 46001.75, 0xFFFF);
    account.JunkList = {a, b};
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));

    const std::string path = Program.File("Accounts/Home.dat");
    // JunkIndexPath builds the path from the account name alone.
    EXPECT_EQ(JunkIndexPath(Engine.Config, "Home"), path);
    // The Accounts folder is owner-only (0700) and each index is owner-read/write (0600).
    EXPECT_EQ(FileMode(Program.File("Accounts")), 0700);
    EXPECT_EQ(FileMode(path), 0600);
    const std::string bytes = Program.Read("Accounts/Home.dat");
    // Records have a fixed size, so two entries make exactly two records with no header.
    ASSERT_EQ(bytes.size(), 2 * kJunkRecordSize);
    // Little-endian layout: short string, then the date at 1024 and the size at 1032.
    EXPECT_EQ(bytes.substr(0, 14), "\x0D"
                                   "a@example.com");
    EXPECT_EQ(static_cast<unsigned char>(bytes[1031]), 0x40); // 46000.25 = 0x40E6760800000000
    EXPECT_EQ(static_cast<unsigned char>(bytes[1030]), 0xE6);
    // The second record's size 0xFFFF starts at its offset 1032, and the low byte comes first.
    EXPECT_EQ(static_cast<unsigned char>(bytes[kJunkRecordSize + 1032]), 0xFF);
    // The six bytes after the first record's two-byte size are written as zeros.
    EXPECT_EQ(bytes.substr(1034, 6), std::string(6, '\0'));

    account.JunkList.clear();
    // Entries were saved as a, b and come back as b, a. A load reverses the order on disk.
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    ASSERT_EQ(account.JunkList.size(), 2u);
    ExpectSameEntry(account.JunkList.at(0), b);
    ExpectSameEntry(account.JunkList.at(1), a);

    // Saving an empty list removes the file instead of writing an empty one.
    account.JunkList.clear();
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_FALSE(Program.Exists("Accounts/Home.dat"));
}

TEST_F(AccountStoreTest, JunkStringsAreCutTo255BytesOnACharacterBoundary) {
    TJunkEntry e = Entry("x@example.com", 1, 1);
    // 254 ASCII bytes plus the two-byte é make 256 bytes. A cut at 255 would split é, so all of é
    // is dropped and 254 bytes remain. The 400-byte To has no such boundary and is cut to exactly
    // 255.
    e.Subject = std::string(254, 's') + "\xC3\xA9"; // é would end at byte 256
    e.To = std::string(400, 't');
    const auto entries = ParseJunkRecords(FormatJunkRecords({e}));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Subject, std::string(254, 's'));
    EXPECT_EQ(entries[0].To, std::string(255, 't'));
}

TEST_F(AccountStoreTest, DamagedJunkIndexKeepsTheCompleteRecords) {
    AddNewAccount(Engine.Config).Name = "Home";
    const std::deque<TJunkEntry> written = {Entry("a@x", 1.5, 1), Entry("b@x", 2.5, 2)};
    const std::string bytes = FormatJunkRecords(written);
    // Every prefix length parses to its complete records only. For example, a cut of
    // kJunkRecordSize + 1 gives one entry, and any cut below kJunkRecordSize gives none.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
        ASSERT_EQ(ParseJunkRecords(bytes.substr(0, cut)).size(), cut / kJunkRecordSize) << cut;
    // The same cuts at the edges of records, now through a file and LoadJunkIndex.
    for (size_t cut : {size_t{0}, size_t{1}, kJunkRecordSize - 1, kJunkRecordSize,
                       kJunkRecordSize + 1, 2 * kJunkRecordSize - 1, 2 * kJunkRecordSize}) {
        Program.Write("Accounts/Home.dat", bytes.substr(0, cut));
        LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
        const auto& list = Engine.Config.Account(Engine.Config.IdAt(1)).JunkList;
        const size_t complete = cut / kJunkRecordSize;
        ASSERT_EQ(list.size(), complete) << "cut at " << cut;
        for (size_t i = 0; i < complete; ++i)
            ExpectSameEntry(list[complete - 1 - i], written[i]);
    }

    // Hostile bytes: every length byte says 255, the date is not a number.
    std::string hostile(kJunkRecordSize, '\xFF');
    Program.Write("Accounts/Home.dat", hostile);
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    ASSERT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.size(), 1u);
    // A date that is not a number is read as 0. The size bytes 0xFFFF are a valid value and are
    // kept.
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.front().Date, 0);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.front().Size, 0xFFFF);
}

TEST_F(AccountStoreTest, JunkIndexNamesStayInsideTheAccountsFolder) {
    EXPECT_EQ(SafeFileName("a/b\\c:d*e?f\"g<h>i|j"), "abcdefghij");
    TAccountItem& account = AddNewAccount(Engine.Config);
    // Slashes are dropped but dots are kept, so "../../escape" becomes "....escape" inside
    // Accounts.
    account.Name = "../../escape";
    account.JunkList.push_back(Entry("a@x", 1, 1));
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_TRUE(Program.Exists("Accounts/....escape.dat"));
    EXPECT_FALSE(Program.Exists("../escape.dat"));
    account.JunkList.clear();
    // Loading maps the name the same way, so it finds the file the save wrote.
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_EQ(account.JunkList.size(), 1u);
}

TEST_F(AccountStoreTest, RenamingMovesTheJunkIndexButNeverOverwrites) {
    TAccountItem& account = AddNewAccount(Engine.Config);
    account.Name = "Old";
    account.JunkList.push_back(Entry("a@x", 1, 1));
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    // The new name is cleaned like a save would clean it: "New:" gives New.dat.
    EXPECT_TRUE(RenameJunkIndex(Engine.Config, "Old", "New:"));
    account.Name = "New:";
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_EQ(account.JunkList.size(), 1u);
    EXPECT_TRUE(Program.Exists("Accounts/New.dat"));

    Program.Write("Accounts/Taken.dat", "other account's index");
    // The target already exists, so the rename fails, the other file's content stays, and the
    // source stays too.
    EXPECT_FALSE(RenameJunkIndex(Engine.Config, "New", "Taken"));
    EXPECT_EQ(Program.Read("Accounts/Taken.dat"), "other account's index");
    EXPECT_TRUE(Program.Exists("Accounts/New.dat"));
    // A missing source also returns false, not an exception.
    EXPECT_FALSE(RenameJunkIndex(Engine.Config, "Missing", "Other"));
}

TEST_F(AccountStoreTest, DeletingAnAccountRenumbersSectionsAndRules) {
    ThreeAccountsWithRules();
    // Deleting B (number 2) shifts C to number 2. Rules follow: 1 stays 1, the rule for B becomes
    // -1, 3 becomes 2, and 0 stays 0.
    DeleteAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(2));
    ASSERT_EQ(Engine.Config.AccountCount(), 2);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Name, "C");
    EXPECT_EQ(RuleAccounts(), (std::vector{1, -1, 2, 0}));
    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadInteger("Options", "NumAccounts", 0), 2);
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "A");
    EXPECT_EQ(ini.ReadString("Account2", "Name", ""), "C");
    // NumAccounts is now 2, so the stale Account3 section is never read, as the reload below
    // confirms.
    EXPECT_EQ(ini.ReadString("Account3", "Name", ""), "C"); // left, no longer read

    TEngine loaded{Host, Clock, Engine.Env.Folders};
    LoadAccounts(loaded.Config);
    EXPECT_EQ(loaded.Config.AccountCount(), 2);
}

// The renumbered rules reach the rules file at once, so they still follow their accounts
// after the next start.
TEST_F(AccountStoreTest, RenumberedRulesAreSaved) {
    ThreeAccountsWithRules();
    // Reads the rules file through a fresh engine, so only what was saved is counted.
    auto savedAccounts = [&] {
        TEngine loaded{Host, Clock, Engine.Env.Folders};
        LoadRules(loaded.Filter);
        std::vector<int> accounts;
        for (const TRuleItem& rule : loaded.Filter.Rules)
            accounts.push_back(rule.Account);
        return accounts;
    };
    // Moving B to number 1 gives the order B, A, C. Rules 1, 2, 3 become 2, 1, 3.
    MoveAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(2), 1);
    EXPECT_EQ(savedAccounts(), (std::vector{2, 1, 3, 0}));
    // Deleting number 1 (now B): rule 2 (A) becomes 1, rule 1 (B) becomes -1, rule 3 (C) becomes
    // 2.
    DeleteAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(1));
    EXPECT_EQ(savedAccounts(), (std::vector{1, -1, 2, 0}));
}

TEST_F(AccountStoreTest, MovingAnAccountRenumbersSectionsAndRules) {
    ThreeAccountsWithRules();
    Engine.Config.Account(Engine.Config.IdAt(3)).JunkList.push_back(Entry("c@x", 1, 1));
    // Moving C to number 1 gives C, A, B. The in-memory junk list travels with it, and the rules
    // for A, B, C become 2, 3, 1.
    MoveAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(3), 1);
    ASSERT_EQ(Engine.Config.AccountCount(), 3);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Name, "C");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Name, "A");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(3)).Name, "B");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.size(), 1u);
    EXPECT_EQ(RuleAccounts(), (std::vector{2, 3, 1, 0}));
    const TIniFile ini = OptionsFile();
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "C");
    EXPECT_EQ(ini.ReadString("Account2", "Name", ""), "A");
    EXPECT_EQ(ini.ReadString("Account3", "Name", ""), "B");

    MoveAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(1), 3); // and back
    EXPECT_EQ(RuleAccounts(), (std::vector{1, 2, 3, 0}));
    // An unknown identity, a target number of 0, and deleting an unknown identity are all refused
    // with out_of_range.
    EXPECT_THROW(MoveAccountAndRenumberRules(Engine.Filter, TAccountId{99}, 1), std::out_of_range);
    EXPECT_THROW(MoveAccountAndRenumberRules(Engine.Filter, Engine.Config.IdAt(1), 0),
                 std::out_of_range);
    EXPECT_THROW(DeleteAccountAndRenumberRules(Engine.Filter, TAccountId{99}), std::out_of_range);
}

TEST_F(AccountStoreTest, AJunkIndexThatCannotBeReadIsNeverReplaced) {
    TAccountItem& account = AddNewAccount(Engine.Config);
    account.Name = "Home";
    // Too large to be read, and its first record is an entry that must survive.
    const std::string path = Program.File("Accounts/Home.dat");
    Program.Write("Accounts/Home.dat", FormatJunkRecords({Entry("kept@x", 1, 1)}));
    // A sparse 300 MiB file keeps the valid first record but is beyond the reader's bound.
    ASSERT_EQ(truncate(path.c_str(), off_t{300} << 20), 0);
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_TRUE(account.JunkList.empty());
    // The failed load leaves the list empty and reports one error naming the path.
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_NE(Host.Errors[0].second.find(path), std::string::npos);

    // A save that would replace the unreadable file is refused, and the error says why, so the
    // kept entry is not lost.
    account.JunkList.push_front(Entry("new@x", 2, 2));
    try {
        SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
        ADD_FAILURE() << "an unreadable junk index was replaced";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("could not be read"), std::string::npos);
    }
    account.JunkList.clear(); // an empty list would remove the file
    EXPECT_THROW(SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1)), std::runtime_error);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // After both refused saves the file still has its full size.
    EXPECT_EQ(info.st_size, off_t{300} << 20);

    // Readable again: the next load clears the refusal and keeps the old entry.
    ASSERT_EQ(truncate(path.c_str(), kJunkRecordSize), 0);
    LoadJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    ASSERT_EQ(account.JunkList.size(), 1u);
    EXPECT_EQ(account.JunkList.front().FromAddress, "kept@x");
    // Once readable again, the kept entry plus the new one save as two records.
    account.JunkList.push_front(Entry("new@x", 2, 2));
    SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1));
    EXPECT_EQ(Program.Read("Accounts/Home.dat").size(), 2 * kJunkRecordSize);

    // No Accounts folder can be made where a file stands: a failure, not silence.
    std::filesystem::remove_all(Program.File("Accounts"));
    Program.Write("Accounts", "not a folder");
    // The Accounts folder cannot be created, and the save throws instead of dropping the index.
    EXPECT_THROW(SaveJunkIndex(Engine.Config, Engine.Config.IdAt(1)), std::runtime_error);
}

// An account is found by its identity wherever it moves; numbers are only translated, and an
// identity or a number that no account has is refused.
TEST_F(AccountStoreTest, AccountsAreFoundByIdentityWhereverTheyMove) {
    ThreeAccountsWithRules();
    const TAccountId a = Engine.Config.IdAt(1);
    const TAccountId c = Engine.Config.IdAt(3);
    EXPECT_EQ(Engine.Config.FindIdAt(3), c);
    // With three accounts, 0, -1 and 4 name none: FindIdAt answers kNoAccount, while IdAt throws.
    for (int number : {0, -1, 4}) {
        EXPECT_EQ(Engine.Config.FindIdAt(number), kNoAccount) << number;
        EXPECT_THROW(Engine.Config.IdAt(number), std::out_of_range) << number;
    }

    // After the move, identity c still reaches C. Only its number changed, from 3 to 1, and A's
    // from 1 to 2.
    MoveAccountAndRenumberRules(Engine.Filter, c, 1);
    EXPECT_EQ(Engine.Config.Account(c).Name, "C");
    EXPECT_EQ(Engine.Config.NumberOf(c), 1);
    EXPECT_EQ(Engine.Config.NumberOf(a), 2);

    DeleteAccountAndRenumberRules(Engine.Filter, a);
    // A deleted identity and kNoAccount both have number 0.
    EXPECT_EQ(Engine.Config.NumberOf(a), 0);
    EXPECT_EQ(Engine.Config.NumberOf(kNoAccount), 0);
    try {
        Engine.Config.Account(a);
        ADD_FAILURE() << "a deleted account was found";
    } catch (const std::out_of_range& error) {
        // The error message names the identity as an unsigned 64-bit number.
        const std::string named =
            "no account with identity " + std::to_string(static_cast<uint64_t>(a));
        EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
    }
    EXPECT_THROW(Engine.Config.HoldAccount(a), std::out_of_range);
    // A new account never reuses the identity of a deleted one.
    EXPECT_NE(AddNewAccount(Engine.Config).Id, a); // an identity is never given again
}

TEST_F(AccountStoreTest, AccountNamesInUseIgnoreCaseAndWhatFileNamesDrop) {
    for (const char* name : {"Home", "Work:", "\xC3\x84rger"}) // Ärger
        AddNewAccount(Engine.Config).Name = name;
    const struct {
        const char* name;
        int except;
        bool inUse;
    } cases[] = {
        {"Home", 0, true},
        {"hOME", 0, true},
        {"Work", 0, true},         // the same file as "Work:"
        {"W*ork?", 0, true},       // likewise
        {"\xC3\xA4RGER", 0, true}, // äRGER
        {"Homer", 0, false},
        {"home", 1, false}, // account 1 may change the case of its own name
        {"home", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Number 0 maps to kNoAccount, so no account is excepted.
        const TAccountId except = Engine.Config.FindIdAt(c.except);
        EXPECT_EQ(AccountNameInUse(Engine.Config, c.name, except), c.inUse);
        if (c.inUse)
            EXPECT_THROW(CheckAccountName(Engine.Config, c.name, except), std::invalid_argument);
        else
            EXPECT_NO_THROW(CheckAccountName(Engine.Config, c.name, except));
    }
}

TEST_F(AccountStoreTest, AccountsSharingANameGetJunkIndexesOfTheirOwn) {
    // An older options file: two accounts named Home, and one named as a numbered file would be.
    WriteOptions("[Options]\nNumAccounts=3\n[Account1]\nName=Home\n[Account2]\nName=Home\n"
                 "[Account3]\nName=Home (2)\n");
    // Two old index files: Home.dat with two entries and "Home (2).dat" with one.
    Program.Write("Accounts/Home.dat", FormatJunkRecords({Entry("a@x", 1, 1), Entry("b@x", 2, 2)}));
    Program.Write("Accounts/Home (2).dat", FormatJunkRecords({Entry("c@x", 3, 3)}));
    LoadAccounts(Engine.Config);
    ASSERT_EQ(Engine.Config.AccountCount(), 3);
    // The first account named Home keeps Home.dat. The second gets an empty list instead of "Home
    // (2).dat", which belongs to the account actually named "Home (2)".
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.size(),
              2u); // the first keeps the old file
    EXPECT_TRUE(Engine.Config.Account(Engine.Config.IdAt(2)).JunkList.empty());
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(3)).JunkList.size(), 1u);

    Engine.Config.Account(Engine.Config.IdAt(2)).JunkList.push_front(Entry("d@x", 4, 4));
    // Saving gives the second Home the next free numbered file, "Home (3).dat", because "Home
    // (2).dat" is taken.
    for (int n = 1; n <= 3; ++n)
        SaveJunkIndex(Engine.Config, Engine.Config.IdAt(n));
    EXPECT_EQ(ParseJunkRecords(Program.Read("Accounts/Home.dat")).size(), 2u);
    EXPECT_EQ(ParseJunkRecords(Program.Read("Accounts/Home (2).dat")).size(), 1u);
    const auto second = ParseJunkRecords(Program.Read("Accounts/Home (3).dat"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].FromAddress, "d@x");

    // Saved with the account, the file stays the account's when the first one goes.
    DeleteAccount(Engine.Config, Engine.Config.IdAt(1));
    // After the reload, the former second account is number 1 and still reads "Home (3).dat", not
    // Home.dat.
    LoadAccounts(Engine.Config);
    ASSERT_EQ(Engine.Config.AccountCount(), 2);
    ASSERT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.size(), 1u);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.front().FromAddress, "d@x");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).JunkList.front().FromAddress, "c@x");

    // Renaming refuses a name in use and takes the index file along.
    EXPECT_THROW(RenameAccount(Engine.Config, Engine.Config.IdAt(1), "home (2)"),
                 std::invalid_argument);
    RenameAccount(Engine.Config, Engine.Config.IdAt(1), "Travel");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Name, "Travel");
    // The rename moves the index away from its numbered name, and the reload after saving still
    // finds the entry d@x.
    EXPECT_FALSE(Program.Exists("Accounts/Home (3).dat"));
    SaveAccount(Engine.Config, Engine.Config.IdAt(1));
    LoadAccounts(Engine.Config);
    ASSERT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.size(), 1u);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).JunkList.front().FromAddress, "d@x");
}

} // namespace
} // namespace qm
