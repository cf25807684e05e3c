// The desktop program's command line and the requests a second copy sends for it.
#include "platform/uCommandLine.h"
#include "platform/uSingleInstance.h"

#include <QTest>

using namespace qm;
using TArgs = std::vector<std::string>;

class ProgramArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    void ReadsFolderAndSwitches() {
        struct TCase {
            TArgs Args;
            std::string DataFolder;
            bool Multiple, Quit;
            TArgs Actions;
        };
        const TCase cases[] = {
            {{}, "", false, false, {}},
            // An absolute folder is no switch; '/' switches are the program's three names.
            {{"/QUIT", "/home/ann/mail"}, "/home/ann/mail", false, true, {}},
            {{"/Quitter", "-x"}, "/Quitter", false, false, {}},
            {{"-quit", "data", "other"}, "data", false, true, {}},
            {{"/Multiple", "-QUIT"}, "", true, true, {}},
            {{"-ACTION:CheckAll", "data", "/action:2"}, "data", false, false, {"CheckAll", "2"}},
            // No value, or a longer switch name: not an action.
            {{"-ACTION", "-ACTIONS:x", "-ACTION:"}, "", false, false, {}},
            {{"-action:a:b"}, "", false, false, {"a:b"}},
        };
        for (const TCase& c : cases) {
            const TProgramArguments parsed = ParseProgramArguments(c.Args);
            QCOMPARE(parsed.DataFolder, c.DataFolder);
            QCOMPARE(parsed.Multiple, c.Multiple);
            QCOMPARE(parsed.Quit, c.Quit);
            QCOMPARE(parsed.Actions, c.Actions);
        }
    }

    // Actions go first and alone; then quit; with neither the running copy shows itself.
    void RequestsOfASecondCopy() {
        TProgramArguments arguments;
        QCOMPARE(TSingleInstance::RequestsFor(arguments), TArgs{"SHOW"});
        arguments.Quit = true;
        QCOMPARE(TSingleInstance::RequestsFor(arguments), TArgs{"QUIT"});
        arguments.Actions = {"CheckAll", "Show"};
        QCOMPARE(TSingleInstance::RequestsFor(arguments),
                 (TArgs{"ACTION CheckAll", "ACTION Show"}));
    }
};

QTEST_GUILESS_MAIN(ProgramArgumentsTest)
#include "ProgramArgumentsTest.moc"
