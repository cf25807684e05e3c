// Adding and editing an account as the account page and the command line do: the defaults of
// a new account, the one rule of account names, the password limit, and the rollback of a
// save that fails.
#include "checking/uEngine.h"
#include "config/uAccountEdit.h"
#include "config/uAccountStore.h"
#include "config/uPasswordEncoding.h"
#include "core/uIniFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

// Fixture with two folders: Data holds Quillmarsh.ini, which WriteOptions and Options write and
// read byte for byte, and Program holds the junk index files under Accounts/.
class AccountEditTest : public ::testing::Test {
protected:
    test::TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    // Members are initialised in declaration order, so Engine must stay below Host, Clock, Data
    // and Program, whose paths and references it takes.
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};

    void WriteOptions(const std::string& text) { Data.Write("Quillmarsh.ini", text); }
    std::string Options() const { return Data.Read("Quillmarsh.ini"); }
    // A new account of that name, saved.
    int Add(const std::string& name) {
        TAccountItem account = NewAccountDefaults();
        account.Name = name;
        const TAccountEditOutcome outcome = ApplyAccountEdit(Engine.Config, kNoAccount, account);
        EXPECT_TRUE(outcome.Saved()) << outcome.Message;
        return Engine.Config.NumberOf(outcome.Account);
    }
    // One record of kJunkRecordSize filler bytes, so the file exists with the size of a single
    // junk entry.
    void WriteJunkIndex(const std::string& stem) {
        Program.Write("Accounts/" + stem + ".dat", std::string(kJunkRecordSize, 'j'));
    }
};

TEST_F(AccountEditTest, NewAccountsHaveOneSetOfDefaults) {
    const TAccountItem defaults = NewAccountDefaults();
    EXPECT_EQ(defaults.Name, "NoName");
    EXPECT_EQ(defaults.Protocol, "POP3");
    // The default protocol is the first entry of the protocol table, so both must change together.
    EXPECT_EQ(defaults.Protocol, Engine.Config.ProtocolTable.front().Name);
    EXPECT_EQ(defaults.Port, 110);
    EXPECT_EQ(defaults.SMTPPort, 25);
    EXPECT_TRUE(defaults.Enabled);
    EXPECT_EQ(defaults.Interval, 2);
    EXPECT_EQ(defaults.Security, 2); // STARTTLS required
    EXPECT_EQ(defaults.SMTPSecurity, 2);
    EXPECT_EQ(defaults.Color, "clRed");
    EXPECT_TRUE(defaults.Server.empty() && defaults.Login.empty() && defaults.Password.empty());

    // The account store appends the same account, with an identity of its own.
    TAccountItem& added = AddNewAccount(Engine.Config);
    // AddNewAccount assigns a real identity; EditableSettings of the added account must still
    // match the standalone defaults field for field.
    EXPECT_NE(added.Id, kNoAccount);
    TAccountItem copy = EditableSettings(added);
    EXPECT_EQ(copy.Name, defaults.Name);
    EXPECT_EQ(copy.Color, defaults.Color);
    EXPECT_EQ(copy.Security, defaults.Security);
    EXPECT_EQ(copy.Interval, defaults.Interval);
}

// The window and the command line refuse the same names with the same words.
TEST_F(AccountEditTest, OneRuleForAccountNames) {
    Add("Work");
    Add("Home");
    // In each case, except is the 1-based number of the account being edited, with 0 for a new
    // account. With Work as 1 and Home as 2, "home" passes for account 2 but clashes for account
    // 1, and "WORK" clashes for a new one, so the comparison ignores case and the refusal quotes
    // the stored spelling and number.
    const struct {
        std::string name;
        int except;
        const char* says; // nullptr: accepted
    } cases[] = {
        {"Travel", 0, nullptr},
        {"home", 2, nullptr}, // an account may change the case of its own name
        {"", 0, "may not be empty or blank"},
        {" \t ", 0, "may not be empty or blank"},
        {std::string(101, 'a'), 0, "at most 100 bytes, as it names files; this one has 101"},
        {std::string(100, 'a'), 0, nullptr},
        {"a\tb", 0, "may not hold control characters"},
        {"a\x7F", 0, "may not hold control characters"},
        {"c1\xC2\x9B", 0, "may not hold control characters"},
        {"a/b", 0, "may not hold any of / \\ : * ? \" < > |"},
        {"a\\b", 0, "may not hold any of"},
        {"a:b", 0, "may not hold any of"},
        {"a*", 0, "may not hold any of"},
        {"a?", 0, "may not hold any of"},
        {"\"a\"", 0, "may not hold any of"},
        {"<a>", 0, "may not hold any of"},
        {"a|b", 0, "may not hold any of"},
        {"WORK", 0, "An account named \"Work\" exists already (account 1)"},
        {"home", 1, "exists already"},
    };
    // Each name is judged twice: directly by AccountNameRefusal, then through ApplyAccountEdit,
    // which must give the same words and leave everything untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string means the name is accepted; any other text is the refusal shown to the
        // user.
        const std::string refusal =
            AccountNameRefusal(Engine.Config, c.name, Engine.Config.FindIdAt(c.except));
        if (!c.says) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
        // The edit refuses it with the same words, and nothing changes.
        const std::string before = Options();
        TAccountItem edited =
            c.except ? EditableSettings(Engine.Config.Account(Engine.Config.IdAt(c.except)))
                     : NewAccountDefaults();
        edited.Name = c.name;
        const TAccountEditOutcome outcome =
            ApplyAccountEdit(Engine.Config, Engine.Config.FindIdAt(c.except), edited);
        EXPECT_EQ(outcome.Problem, TAccountEditProblem::Name);
        EXPECT_EQ(outcome.Message, refusal);
        // Still two accounts: a refused new name must not add an account.
        EXPECT_EQ(Engine.Config.AccountCount(), 2);
        EXPECT_EQ(Options(), before);
    }
}

TEST_F(AccountEditTest, PasswordsLongerThanTheStoreTakesAreRefused) {
    // The limit is inclusive, so 255 bytes pass and 256 are refused.
    EXPECT_EQ(kMaxPasswordBytes, 255u);
    EXPECT_EQ(PasswordProblem(std::string(255, 'p')), "");
    EXPECT_EQ(PasswordProblem(std::string(256, 'p')), "a password may have at most 255 bytes");
    Add("Work");
    // A pointer to member runs the same checks on the POP and the SMTP password.
    for (std::string TAccountItem::*password :
         {&TAccountItem::Password, &TAccountItem::SMTPPassword}) {
        const std::string before = Options();
        TAccountItem edited = EditableSettings(Engine.Config.Account(Engine.Config.IdAt(1)));
        edited.*password = std::string(256, 'p');
        const TAccountEditOutcome outcome =
            ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(1), edited);
        EXPECT_EQ(outcome.Problem, TAccountEditProblem::Password);
        EXPECT_EQ(outcome.Message, "a password may have at most 255 bytes");
        EXPECT_EQ(Options(), before);
        // The stored password is still the empty default from Add, so the refused value never
        // reached memory.
        EXPECT_TRUE((Engine.Config.Account(Engine.Config.IdAt(1)).*password).empty());

        // The same copy with exactly 255 bytes is saved and stored unchanged.
        edited.*password = std::string(255, 'p');
        EXPECT_TRUE(ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(1), edited).Saved());
        EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).*password, std::string(255, 'p'));
    }
}

TEST_F(AccountEditTest, AnEditSavesEverySettingAndMovesTheJunkIndexWithTheName) {
    const int n = Add("Home");
    ASSERT_EQ(n, 1);
    EXPECT_NE(Options().find("Name=Home"), std::string::npos);
    EXPECT_NE(Options().find("Color=clRed"), std::string::npos);
    WriteJunkIndex("Home");
    TAccountItem& account = Engine.Config.Account(Engine.Config.IdAt(1));
    // Run-time state set before the edit: afterwards the error flag is cleared and UIDLSupported
    // is back to true, but the mail list of one item survives.
    account.HasError = true;
    account.UIDLSupported = false;
    account.Mail.Add().MsgNum = 1; // run-time state stays

    TAccountItem edited = EditableSettings(account);
    edited.Name = "Travel";
    edited.Server = "pop.example.com";
    edited.Port = 995;
    edited.SMTPAuth = 2; // settings the window has no box for travel too
    edited.CertPin = "ab";
    edited.Color = "clNavy";
    const TAccountEditOutcome outcome =
        ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(1), edited);
    ASSERT_TRUE(outcome.Saved()) << outcome.Message;
    EXPECT_EQ(outcome.Account, account.Id);
    EXPECT_EQ(account.Name, "Travel");
    EXPECT_EQ(account.Port, 995);
    EXPECT_EQ(account.SMTPAuth, 2);
    EXPECT_FALSE(account.HasError);
    EXPECT_TRUE(account.UIDLSupported);
    // The plugin is taken again from the protocol table for the account's protocol.
    EXPECT_EQ(account.Plugin, Engine.Config.ProtocolTable.front().Plugin);
    EXPECT_EQ(account.Mail.Count(), 1u);
    // Renaming the account renames its junk index file too, so no Home.dat remains.
    EXPECT_TRUE(Program.Exists("Accounts/Travel.dat"));
    EXPECT_FALSE(Program.Exists("Accounts/Home.dat"));
    // Reads the saved file as an INI to check each key in the Account1 section, not just a
    // substring.
    TIniFile ini;
    ASSERT_TRUE(ini.Load(Engine.Env.Folders.OptionsFile()));
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "Travel");
    EXPECT_EQ(ini.ReadString("Account1", "Server", ""), "pop.example.com");
    EXPECT_EQ(ini.ReadString("Account1", "CertPin", ""), "ab");
    EXPECT_EQ(ini.ReadString("Account1", "Color", ""), "clNavy");

    // A name the account has already is not judged again: an older file's name stays usable.
    WriteOptions("[Options]\r\nNumAccounts=1\r\n[Account1]\r\nName=Work:\r\n");
    LoadAccounts(Engine.Config);
    edited = EditableSettings(Engine.Config.Account(Engine.Config.IdAt(1)));
    edited.Interval = 9;
    EXPECT_TRUE(ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(1), edited).Saved());
}

TEST_F(AccountEditTest, NothingChangesWhileACheckRuns) {
    Add("Work");
    const std::string before = Options();
    // The Checking activity stays entered for the rest of the test, as long as checking lives.
    const auto checking = Engine.Env.Run.Enter(TActivity::Checking);
    TAccountItem edited = EditableSettings(Engine.Config.Account(Engine.Config.IdAt(1)));
    edited.Server = "elsewhere";
    // n 0 tries to add an account, n 1 to edit the existing one; both are refused as Busy with an
    // EBusy kept in Error.
    for (int n : {0, 1}) {
        const TAccountEditOutcome outcome =
            ApplyAccountEdit(Engine.Config, Engine.Config.FindIdAt(n), edited);
        EXPECT_EQ(outcome.Problem, TAccountEditProblem::Busy);
        EXPECT_NE(outcome.Message.find("being checked"), std::string::npos) << outcome.Message;
        EXPECT_THROW(std::rethrow_exception(outcome.Error), EBusy);
    }
    EXPECT_EQ(Engine.Config.AccountCount(), 1);
    // The server edit never reached memory; it stays the empty default.
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Server, "");
    EXPECT_EQ(Options(), before);
}

// A save that fails leaves memory, the options file and the junk index as they were.
TEST_F(AccountEditTest, AFailedSaveIsUndone) {
    // Two accounts of an older file share the name Home; the second has the index "Home (2)".
    WriteOptions("[Options]\r\nNumAccounts=2\r\n[Account1]\r\nName=Home\r\n"
                 "[Account2]\r\nName=Home\r\nServer=pop.example.com\r\n");
    WriteJunkIndex("Home");
    WriteJunkIndex("Home (2)");
    LoadAccounts(Engine.Config);
    // Both accounts are named Home, so the second one's junk index got the name "Home (2)".
    ASSERT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).JunkIndexName, "Home (2)");
    // With this content in the options file, the test expects the save to fail with
    // std::runtime_error.
    const std::string broken = std::string("[Options]\r\nNumAccounts=2\r\n") + '\0';
    WriteOptions(broken);

    TAccountItem edited = EditableSettings(Engine.Config.Account(Engine.Config.IdAt(2)));
    edited.Name = "Travel";
    edited.Server = "pop.other.example";
    TAccountEditOutcome outcome = ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(2), edited);
    EXPECT_EQ(outcome.Problem, TAccountEditProblem::Save);
    EXPECT_NE(outcome.Message.find("the accounts were not saved"), std::string::npos);
    EXPECT_THROW(std::rethrow_exception(outcome.Error), std::runtime_error);
    // The rollback restores the in-memory name, server and junk index name, keeps both index
    // files, creates no Travel.dat and leaves the options file as it was.
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Name, "Home");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).Server, "pop.example.com");
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(2)).JunkIndexName, "Home (2)");
    EXPECT_TRUE(Program.Exists("Accounts/Home (2).dat"));
    EXPECT_TRUE(Program.Exists("Accounts/Home.dat"));
    EXPECT_FALSE(Program.Exists("Accounts/Travel.dat"));
    EXPECT_EQ(Options(), broken);

    // A new account goes again.
    TAccountItem added = NewAccountDefaults();
    added.Name = "Work";
    outcome = ApplyAccountEdit(Engine.Config, kNoAccount, added);
    // A failed save of a new account leaves the count at two, so no half-added account remains.
    EXPECT_EQ(outcome.Problem, TAccountEditProblem::Save);
    EXPECT_EQ(Engine.Config.AccountCount(), 2);
    EXPECT_EQ(Options(), broken);

    // The junk index cannot move onto another file: refused before anything is written.
    WriteOptions("[Options]\r\nNumAccounts=2\r\n");
    WriteJunkIndex("Travel");
    edited.Name = "Travel";
    outcome = ApplyAccountEdit(Engine.Config, Engine.Config.IdAt(1), edited);
    EXPECT_EQ(outcome.Problem, TAccountEditProblem::Save);
    EXPECT_NE(outcome.Message.find("cannot move the junk index"), std::string::npos);
    EXPECT_EQ(Engine.Config.Account(Engine.Config.IdAt(1)).Name, "Home");
    EXPECT_TRUE(Program.Exists("Accounts/Home.dat"));
    EXPECT_EQ(Options(), "[Options]\r\nNumAccounts=2\r\n");
}

} // namespace
} // namespace qm
