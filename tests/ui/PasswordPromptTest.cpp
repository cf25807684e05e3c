// The password lock: the prompt opens the hidden window only for the right password, one
// prompt at a time, and at start-up it comes before the window.
#include "config/uLockPassword.h"
#include "ui/uMain.h"
#include "ui/uPasswordPrompt.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace qm;

namespace {

TFolders FoldersIn(const QTemporaryDir& dir, const QByteArray& options) {
    return test::DataFolderIn(dir, "[Options]\r\nNumAccounts=1\r\n" + options +
                                       "[Account1]\r\nName=Work\r\n");
}

int PromptsOpen() {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TPasswordPrompt*>(widget) && widget->isVisible()) ++open;
    return open;
}

// Once the prompt is up: runs more (while it is open), then types entered and presses OK,
// or Cancel when entered is null. Records whether a prompt came at all.
void AnswerPrompt(TfrmPopMain& window, const char* entered, bool& prompted,
                  std::function<void()> more = {}) {
    prompted = false;
    // The window is the timer's context: a prompt that never came cannot answer later.
    QTimer::singleShot(0, &window, [&window, entered, &prompted, more] {
        TPasswordPrompt* prompt = window.Lock().OpenPrompt();
        if (!prompt) return;
        prompted = true;
        if (more) more();
        if (!entered) {
            prompt->reject();
            return;
        }
        QTest::keyClicks(prompt->PasswordBox(), entered);
        prompt->accept();
    });
}

} // namespace

class PasswordPromptTest : public QObject {
    Q_OBJECT
private slots:
    void ThePromptAsksWithoutShowingThePassword() {
        TPasswordPrompt prompt;
        QCOMPARE(prompt.windowTitle(), QString("Quillmarsh - Password"));
        QCOMPARE(prompt.PasswordBox()->echoMode(), QLineEdit::Password);
        QVERIFY(prompt.windowFlags() & Qt::WindowStaysOnTopHint);
        QTest::keyClicks(prompt.PasswordBox(), "abc");
        QCOMPARE(prompt.PasswordBox()->displayText(), QString("***"));
    }

    // Only the exact password, letter case included, opens the hidden window; a wrong one
    // and Cancel leave it hidden without a word, and the user may try again at once. Once
    // on show, the window is only brought forward.
    void OnlyTheRightPasswordShowsTheWindow() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, "PasswordProtect=1\r\n"), dialogs);
        window.Engine().Config.Options.Password = HashLockPassword("Secret");
        StartLocked(window);
        const struct {
            const char* entered;
            bool opens;
        } cases[] = {{"secret", false}, {nullptr, false}, {"Secret ", false}, {"Secret", true}};
        bool prompted = false;
        for (const auto& c : cases) {
            AnswerPrompt(window, c.entered, prompted);
            window.ShowMainWindow();
            QVERIFY(prompted);
            QCOMPARE(window.isVisible(), c.opens);
            QCOMPARE(window.Hidden(), !c.opens);
        }
        AnswerPrompt(window, "Secret", prompted);
        window.ShowMainWindow();
        QVERIFY(!prompted);
        QVERIFY(window.isVisible());
        QVERIFY(dialogs.Boxes.empty());
    }

    // A second request to show the window while the prompt is open brings that prompt
    // forward; it does not open another.
    void OnePromptAtATime() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir, "PasswordProtect=1\r\nPassword=\r\n"), dialogs);
        StartLocked(window);
        int openDuringSecond = 0;
        bool prompted = false;
        AnswerPrompt(window, "", prompted, [&] {
            window.ShowMainWindow();
            openDuringSecond = PromptsOpen();
        });
        window.ShowMainWindow();
        QVERIFY(prompted);
        QCOMPARE(openDuringSecond, 1);
        QVERIFY(window.isVisible()); // an empty password opens with an empty entry
    }

    // With the lock on, start-up shows the prompt before the window, unless the program
    // starts minimized: then nothing is asked until the window is first brought up.
    void TheLockAtStartUp() {
        const struct {
            QByteArray options;
            bool prompted;
        } cases[] = {{"PasswordProtect=1\r\nPassword=pw\r\nMinimized=0\r\n", true},
                     {"PasswordProtect=1\r\nPassword=pw\r\nMinimized=1\r\n", false},
                     {"PasswordProtect=0\r\nMinimized=0\r\n", false}};
        for (const auto& c : cases) {
            QTemporaryDir dir;
            test::TScriptedDialogs dialogs;
            TfrmPopMain window(FoldersIn(dir, c.options), dialogs);
            bool prompted = false;
            bool windowShownFirst = false;
            AnswerPrompt(window, nullptr, prompted, [&] { windowShownFirst = window.isVisible(); });
            window.Start({});
            QCOMPARE(prompted, c.prompted);
            QVERIFY(!windowShownFirst);
            if (c.prompted) QVERIFY(!window.isVisible()); // Cancel: it stays hidden
        }
    }

private:
    // Starts the program with the lock on and cancels the prompt: the window stays hidden.
    static void StartLocked(TfrmPopMain& window) {
        bool prompted = false;
        AnswerPrompt(window, nullptr, prompted);
        window.Start({});
        QVERIFY(prompted);
        QVERIFY(window.Hidden());
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(PasswordPromptTest)
#include "PasswordPromptTest.moc"
