// The account page in the main window: the changed flag, save, cancel, add, delete,
// reordering with the rules, the question on leaving with unsaved edits, and the refusals
// while a check runs.
#include "ui/uAccountPage.h"
#include "ui/uMain.h"
#include "ui/uReviewPage.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;
using TAnswer = TDialogs::TAnswer;

namespace {

// The options file as the program stores it: INI sections with CRLF line ends. Bob alone uses port
// 995.
const char* const kThreeAccounts =
    "[Options]\r\nNumAccounts=3\r\n"
    "[Account1]\r\nName=Ann\r\nServer=pop.ann.example\r\nPort=110\r\nSMTPPort=25\r\n"
    "Protocol=POP3\r\nEnabled=1\r\n"
    "[Account2]\r\nName=Bob\r\nServer=pop.bob.example\r\nPort=995\r\nSMTPPort=25\r\n"
    "Protocol=POP3\r\nEnabled=1\r\n"
    "[Account3]\r\nName=Cay\r\nServer=pop.cay.example\r\nPort=110\r\nSMTPPort=25\r\n"
    "Protocol=POP3\r\nEnabled=1\r\n";

const char* const kOneAccount = "[Options]\r\nNumAccounts=1\r\n"
                                "[Account1]\r\nName=Ann\r\nServer=pop.ann.example\r\n"
                                "Port=110\r\nSMTPPort=25\r\nProtocol=POP3\r\nEnabled=1\r\n";

// A missing options file reads as empty.
QByteArray OptionsFile(const QTemporaryDir& dir) {
    QFile file(dir.filePath("Quillmarsh.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Captions(QTabBar* tabs) {
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    return captions;
}

// The names in the order of the engine's configuration, which is the order checks use.
std::vector<std::string> Names(TfrmPopMain& window) {
    std::vector<std::string> names;
    for (const TAccountItem& account : window.Engine().Config.Accounts)
        names.push_back(account.Name);
    return names;
}

// Replaces the text of a box as typing would.
void Retype(QLineEdit* box, const QString& text) {
    // The typed text replaces the selection; empty text types nothing, so Delete removes the
    // selection.
    box->selectAll();
    QTest::keyClicks(box, text);
    if (text.isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
}

} // namespace

class AccountPageTest : public QObject {
    Q_OBJECT
private slots:
    void ChangedFlagFollowsTheFields() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        // Ann's tab is shown first, so the boxes start with her stored values.
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        QCOMPARE(page.NameBox()->text(), QString("Ann"));
        QVERIFY(!page.Changed());
        QVERIFY(!page.SaveButton()->isEnabled());
        Retype(page.ServerBox(), "pop.other.example");
        QVERIFY(page.Changed());
        QVERIFY(page.SaveButton()->isEnabled() && page.CancelButton()->isEnabled());
        Retype(page.ServerBox(), "pop.ann.example");
        QVERIFY(!page.Changed()); // back to the stored value
        // A port box that holds no number compares as 110, the stored port.
        Retype(page.PortBox(), "");
        QVERIFY(!page.Changed());
        page.EnabledBox()->setChecked(false);
        QVERIFY(page.Changed());
        // The nine characters file names may not hold are never typed into the name.
        Retype(page.NameBox(), "A:n?n/");
        QCOMPARE(page.NameBox()->text(), QString("Ann"));
    }

    void SaveWritesTheAccountAndCancelShowsTheStoredOne() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        // Tab index 1 is Bob; IdAt counts from 1, so his id is IdAt(2).
        page.AccountTabs()->setCurrentIndex(1);
        QCOMPARE(page.NameBox()->text(), QString("Bob"));
        QCOMPARE(page.PasswordBox()->echoMode(), QLineEdit::Password);
        Retype(page.NameBox(), "Bobby");
        Retype(page.PasswordBox(), "s3cret-pass");
        page.btnSaveClick();
        QVERIFY(!page.Changed());
        QCOMPARE(window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Name,
                 std::string("Bobby"));
        QCOMPARE(window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Password,
                 std::string("s3cret-pass"));
        const QByteArray stored = OptionsFile(dir);
        QVERIFY(stored.contains("Name=Bobby"));
        // The password is stored, but not as its plain text.
        QVERIFY(!stored.contains("s3cret-pass")); // never in the clear
        QCOMPARE(page.AccountTabs()->tabText(1), QString("Bobby"));
        // A saved name also renames the tab on the review page.
        QCOMPARE(window.Review().AccountTabs()->tabText(1), QString("Bobby"));

        Retype(page.ServerBox(), "typo.example");
        // Cancel reloads the boxes from the stored account, which the typo never reached.
        page.btnCancelAccountClick();
        QCOMPARE(page.ServerBox()->text(), QString("pop.bob.example"));
        QVERIFY(!page.Changed());
        QCOMPARE(window.Engine().Config.Account(window.Engine().Config.IdAt(2)).Server,
                 std::string("pop.bob.example"));
    }

    void AddedAccountIsKeptOnlyWhenSaved() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOneAccount), dialogs);
        TAccountPage& page = window.Accounts();
        // A new account exists only on the page, named NoName with port 110, until it is saved.
        page.actAddAccountExecute();
        QVERIFY(page.IsNewAccount() && page.Changed());
        QCOMPARE(Captions(page.AccountTabs()), QStringList({"Ann", "NoName"}));
        QCOMPARE(page.NameBox()->text(), QString("NoName"));
        QCOMPARE(page.PortBox()->text(), QString("110"));
        QCOMPARE(window.Engine().Config.AccountCount(), 1); // nothing to check until saved
        // Cancelling a new account removes its tab.
        page.btnCancelAccountClick();
        QCOMPARE(Captions(page.AccountTabs()), QStringList({"Ann"}));
        QVERIFY(!page.IsNewAccount() && !page.Changed());

        page.actAddAccountExecute();
        Retype(page.NameBox(), "Dee");
        Retype(page.ServerBox(), "pop.dee.example");
        page.btnSaveClick();
        QVERIFY(!page.IsNewAccount() && !page.Changed());
        QCOMPARE(Names(window), (std::vector<std::string>{"Ann", "Dee"}));
        QVERIFY(OptionsFile(dir).contains("NumAccounts=2"));
        QVERIFY(OptionsFile(dir).contains("[Account2]\r\nName=Dee\r\n"));
        // The saved new account is written with the colour clRed.
        QVERIFY(OptionsFile(dir).contains("Color=clRed")); // a new account's colour
        QCOMPARE(Captions(window.Review().AccountTabs()), QStringList({"Ann", "Dee"}));

        // A name in use is refused, and the new account stays on the page.
        page.actAddAccountExecute();
        // The name check ignores case: "ANN" clashes with "Ann".
        Retype(page.NameBox(), "ANN");
        page.btnSaveClick();
        QVERIFY(page.IsNewAccount() && page.Changed());
        QCOMPARE(window.Engine().Config.AccountCount(), 2);
        QCOMPARE(dialogs.Boxes.back().Kind, std::string("error"));
        // The command line's rule and words: a name that reaches the box other than by
        // typing, and a blank one.
        for (const char* name : {"a/b", "   "}) {
            // setText bypasses the typing filter, so the save's own check has to refuse the name.
            page.NameBox()->setText(name);
            page.btnSaveClick();
            QVERIFY(page.IsNewAccount() && page.Changed());
            QCOMPARE(window.Engine().Config.AccountCount(), 2);
        }
        // The last two boxes come from the loop: end()[-2] is the refusal of "a/b", back() that of
        // the blank name.
        QCOMPARE(dialogs.Boxes.end()[-2].Text,
                 std::string("an account name may not hold any of / \\ : * ? \" < > |"));
        QCOMPARE(dialogs.Boxes.back().Text,
                 std::string("an account name may not be empty or blank"));
    }

    void DeleteAsksAndRefusesTheLastAccount() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        page.AccountTabs()->setCurrentIndex(1);
        // No keeps Bob; the next two Yes answers delete two accounts, leaving only Cay.
        dialogs.NextAnswers = {TAnswer::No};
        page.actDeleteAccountExecute();
        QCOMPARE(dialogs.Boxes.back().Text, std::string("Delete Account: Bob ?"));
        QCOMPARE(window.Engine().Config.AccountCount(), 3);
        dialogs.NextAnswers = {TAnswer::Yes, TAnswer::Yes};
        page.actDeleteAccountExecute();
        page.actDeleteAccountExecute();
        QCOMPARE(Names(window), std::vector<std::string>{"Cay"});
        QCOMPARE(Captions(page.AccountTabs()), QStringList({"Cay"}));
        QCOMPARE(Captions(window.Review().AccountTabs()), QStringList({"Cay"}));
        QVERIFY(OptionsFile(dir).contains("NumAccounts=1"));

        // Boxes is cleared so that exactly the one error from the last delete can be counted.
        dialogs.Boxes.clear();
        page.actDeleteAccountExecute();
        QCOMPARE(dialogs.Boxes.size(), size_t{1});
        QCOMPARE(dialogs.Boxes[0].Kind, std::string("error"));
        QCOMPARE(dialogs.Boxes[0].Text, std::string("Cannot delete last Account"));
        QCOMPARE(window.Engine().Config.AccountCount(), 1);
    }

    void DraggingATabMovesTheAccountAndItsRules() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        // The rules' account numbers count from 1 (Ann 1, Cay 3); 0 is not tied to an account and
        // stays 0 after the move.
        for (int32_t account : {1, 3, 0}) {
            TRuleItem& rule = window.Engine().Filter.Rules.Add();
            rule.Account = account;
        }
        page.AccountTabs()->setCurrentIndex(2);
        // Moving Cay to the front gives Cay, Ann, Bob: Ann goes from 1 to 2, Cay from 3 to 1, and
        // Bob has no rule.
        page.AccountTabs()->moveTab(2, 0); // what a drag of the third tab onto the first does
        QCOMPARE(Names(window), (std::vector<std::string>{"Cay", "Ann", "Bob"}));
        QCOMPARE(Captions(page.AccountTabs()), QStringList({"Cay", "Ann", "Bob"}));
        QCOMPARE(Captions(window.Review().AccountTabs()), QStringList({"Cay", "Ann", "Bob"}));
        QCOMPARE(window.Engine().Filter.Rules.Items(0).Account, 2); // Ann's rule follows Ann
        QCOMPARE(window.Engine().Filter.Rules.Items(1).Account, 1); // Cay's rule follows Cay
        QCOMPARE(window.Engine().Filter.Rules.Items(2).Account, 0);
        QCOMPARE(page.NameBox()->text(), QString("Cay"));
        QVERIFY(!page.Changed());
        // The new order is written to the file at once, with Cay in the first section.
        QVERIFY(OptionsFile(dir).contains("[Account1]\r\nName=Cay"));
    }

    // Leaving the page or the tab with unsaved edits: Cancel stays, Yes saves, No drops.
    void LeavingWithUnsavedEditsAsks() {
        struct TCase {
            const char* name;
            TAnswer answer;
            bool leaves;
            const char* stored;
        };
        // Each case: the answer to the question, whether the page is left, and the server stored
        // afterwards.
        const TCase cases[] = {{"cancel", TAnswer::Cancel, false, "pop.ann.example"},
                               {"yes", TAnswer::Yes, true, "edited.example"},
                               {"no", TAnswer::No, true, "pop.ann.example"}};
        for (const TCase& c : cases) {
            // Each case gets a fresh folder and window, so no answer carries over.
            QTemporaryDir dir;
            test::TScriptedDialogs dialogs;
            TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
            TAccountPage& page = window.Accounts();
            // The account page is shown first so that the click on the review page counts as
            // leaving it.
            window.PageButton(TfrmPopMain::AccountPage)->click();
            Retype(page.ServerBox(), "edited.example");
            dialogs.NextAnswers = {c.answer};
            window.PageButton(TfrmPopMain::ReviewPage)->click();
            QVERIFY2(dialogs.Boxes.back().Text == "Account Info changed.\nDo you want to save it?",
                     c.name);
            QVERIFY2(window.ActivePage() ==
                         (c.leaves ? TfrmPopMain::ReviewPage : TfrmPopMain::AccountPage),
                     c.name);
            // The account page button stays checked exactly when the page is not left.
            QVERIFY2(window.PageButton(TfrmPopMain::AccountPage)->isChecked() != c.leaves, c.name);
            QVERIFY2(window.Engine().Config.Account(window.Engine().Config.IdAt(1)).Server ==
                         c.stored,
                     c.name);
            // Cancel keeps the edits on the page; the others leave nothing unsaved.
            QVERIFY2(page.Changed() == !c.leaves, c.name);
            // Only No reloads the stored server; Yes saves the edit and Cancel keeps it in the
            // box.
            QVERIFY2((page.ServerBox()->text() == "edited.example") == (c.answer != TAnswer::No),
                     c.name);
        }

        // Another tab: No drops an unsaved new account; Cancel keeps the tab shown.
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        // The new account is the fourth tab, index 3.
        page.actAddAccountExecute();
        // The first tab change is answered Cancel, the second No.
        dialogs.NextAnswers = {TAnswer::Cancel, TAnswer::No};
        page.AccountTabs()->setCurrentIndex(1);
        // After Cancel the new account's tab is still current.
        QCOMPARE(page.AccountTabs()->currentIndex(), 3);
        QVERIFY(page.IsNewAccount());
        page.AccountTabs()->setCurrentIndex(1);
        // No dropped the unsaved new account, and the requested tab became current.
        QCOMPARE(Captions(page.AccountTabs()), QStringList({"Ann", "Bob", "Cay"}));
        QCOMPARE(page.NameBox()->text(), QString("Bob"));
        QVERIFY(!page.IsNewAccount() && !page.Changed());
    }

    // While a check runs, the changes are refused with a message and the page keeps them.
    void ChangesWhileACheckRunsAreRefusedAndKept() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kThreeAccounts), dialogs);
        TAccountPage& page = window.Accounts();
        // The file as loaded, to prove that nothing during the check writes it.
        const QByteArray before = OptionsFile(dir);
        {
            // Enter returns a guard that marks a check running until the end of this block.
            auto checking = window.Engine().Env.Run.Enter(TActivity::Checking);
            Retype(page.ServerBox(), "edited.example");
            page.btnSaveClick();
            QCOMPARE(dialogs.Boxes.back().Kind, std::string("error"));
            QVERIFY(dialogs.Boxes.back().Text.find("being checked") != std::string::npos);
            QVERIFY(page.Changed());
            QCOMPARE(page.ServerBox()->text(), QString("edited.example"));
            dialogs.NextAnswers = {TAnswer::Yes};
            // Boxes is cleared so that back() is the delete's refusal, not the earlier save's; the
            // Yes answers any question the delete asks first.
            dialogs.Boxes.clear();
            page.actDeleteAccountExecute();
            QVERIFY(dialogs.Boxes.back().Text.find("being checked") != std::string::npos);
            // The move is refused during the check, so the tabs keep their order.
            page.AccountTabs()->moveTab(2, 0);
            QCOMPARE(Captions(page.AccountTabs()), QStringList({"Ann", "Bob", "Cay"}));
            page.actTestAccountExecute();
            QVERIFY(dialogs.Boxes.back().Text.find("being checked") != std::string::npos);
            QCOMPARE(Names(window), (std::vector<std::string>{"Ann", "Bob", "Cay"}));
            QCOMPARE(OptionsFile(dir), before);
        }
        // Once the block has closed the guard the same save goes through, with the edits still in
        // the boxes.
        page.btnSaveClick();
        QVERIFY(!page.Changed());
        QCOMPARE(window.Engine().Config.Account(window.Engine().Config.IdAt(1)).Server,
                 std::string("edited.example"));
    }

    // Browse fills the e-mail program or the sound with the file chosen in the desktop's
    // dialog, which opens in the folder of the value shown; a cancelled dialog changes nothing.
    void BrowseFillsTheBoxFromTheFileDialog() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOneAccount), dialogs);
        const struct {
            const char* what;
            const char* placeholder;
        } cases[] = {{"e-mail program", "[Use Default Program]"}, {"sound", "[Use Default Sound]"}};
        for (const auto& c : cases) {
            // The boxes and buttons are found by placeholder text and accessible name, since the
            // page offers no accessor for them.
            QLineEdit* box = nullptr;
            for (QLineEdit* edit : window.Accounts().findChildren<QLineEdit*>())
                if (edit->placeholderText() == c.placeholder) box = edit;
            QPushButton* browse = nullptr;
            for (QPushButton* button : window.Accounts().findChildren<QPushButton*>())
                if (button->accessibleName() == QString("Browse for ") + c.what) browse = button;
            QVERIFY2(box && browse, c.what);
            Retype(box, "/opt/old/file");
            // Only one file name is queued, so the second click is a cancelled dialog.
            dialogs.NextFileNames = {"/opt/new/chosen"};
            browse->click();
            QCOMPARE(dialogs.Boxes.back().Kind, std::string("open"));
            // The dialog opens in the folder of the value shown: "/opt/old/file" gives "/opt/old".
            QCOMPARE(dialogs.DialogFolders.back(), QString("/opt/old"));
            QCOMPARE(box->text(), QString("/opt/new/chosen"));
            browse->click(); // cancelled
            // The second dialog starts from the value chosen the first time.
            QCOMPARE(dialogs.DialogFolders.back(), QString("/opt/new"));
            QCOMPARE(box->text(), QString("/opt/new/chosen"));
        }
    }

    // A test that cannot connect shows why in the "Connection Info" window.
    void TestAccountShowsTheFailure() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(test::DataFolderIn(dir, kOneAccount), dialogs);
        TAccountPage& page = window.Accounts();
        Retype(page.ServerBox(), "127.0.0.1");
        // Port 1 on the loopback address is taken to have no listener, so the connection fails.
        Retype(page.PortBox(), "1"); // nothing listens there
        page.actTestAccountExecute();
        QCOMPARE(dialogs.Boxes.back().Kind, std::string("text"));
        QCOMPARE(dialogs.Boxes.back().Caption, std::string("Connection Info"));
        // rfind with position 0 tests that the text starts with "Error: ".
        QVERIFY(dialogs.Boxes.back().Text.rfind("Error: ", 0) == 0);
        // The test used the page's values; the stored account is unchanged.
        QCOMPARE(window.Engine().Config.Account(window.Engine().Config.IdAt(1)).Server,
                 std::string("pop.ann.example"));
        // The typed values stay on the page as unsaved edits after the test.
        QVERIFY(page.Changed());
    }
};

QTEST_MAIN(AccountPageTest)
#include "AccountPageTest.moc"
