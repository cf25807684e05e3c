// The tray icon: its drawn pictures at both sizes, the menu and its actions, the cycling of
// the checking star, and clicks turned into the user's assigned actions.
#include "notify/uTrayMenu.h"
#include "ui/uMain.h"
#include "ui/uTrayIcon.h"
#include "ui/uTrayPainter.h"

#include "TScriptedDialogs.h"
#include "TTestDataFolder.h"

#include "config/uColorText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

namespace {

const char* const kOptions = "[Options]\r\nNumAccounts=1\r\nCheckingIcon=3\r\n"
                             "[Account1]\r\nName=Work\r\nServer=localhost\r\nEnabled=1\r\n"
                             "Color=clNavy\r\n";

TFolders FoldersIn(const QTemporaryDir& dir) {
    return test::DataFolderIn(dir, kOptions);
}

struct TPixels {
    int Fill = 0;  // exactly the account colour
    int White = 0; // near white or near black: the count's digits
    int Black = 0;
};

// Counts the opaque pixels inside the ellipse that both shapes cover, around the count's
// middle (9, 6.5), scaled to the picture.
TPixels CountPixels(const QImage& image, const QColor& fill) {
    const double scale = image.width() / 16.0;
    TPixels pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double dx = (x + 0.5) / scale - 9, dy = (y + 0.5) / scale - 6.5;
            if (dx * dx / 20.25 + dy * dy / 16 > 1) continue;
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 255) continue;
            if (c.rgb() == fill.rgb()) ++pixels.Fill;
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220) ++pixels.White;
            if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++pixels.Black;
        }
    }
    return pixels;
}

QStringList Captions(QMenu* menu) {
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    return captions;
}

QAction* Entry(QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions())
        if (action->text() == caption) return action;
    return nullptr;
}

} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT
private slots:
    // The count in the account's colour, its digits white on dark colours and black on light
    // ones, at 16 px and at twice that; two digits take the rectangle, one the ellipse.
    void CountIconColours() {
        struct TCase {
            int Count;
            uint32_t Color;
            bool WhiteText;
        };
        const TCase cases[] = {
            {7, kColorNavy, true},
            {12, kColorYellow, false},
            {3, AccountColor("clLime"), false}, // drawn, never transparent
            {45, kColorMaroon, true},
            {128, kColorSilver, false}, // three digits still fit
            {99, kColorGray, true},
        };
        for (const TCase& c : cases) {
            for (int size : {16, 32}) {
                const QImage image = DrawTrayImage(TTrayImage::CountIcon(c.Count, c.Color), size);
                QCOMPARE(image.size(), QSize(size, size));
                const TPixels pixels = CountPixels(image, ToQColor(c.Color));
                const QByteArray what = QByteArray::number(c.Count) + " at " +
                                        QByteArray::number(size) + ": " +
                                        QByteArray::number(pixels.Fill) + " filled, " +
                                        QByteArray::number(pixels.White) + " white, " +
                                        QByteArray::number(pixels.Black) + " black";
                QVERIFY2(pixels.Fill >= size * size / 16, what);
                QVERIFY2((c.WhiteText ? pixels.White : pixels.Black) >= size / 4, what);
                QVERIFY2((c.WhiteText ? pixels.Black : pixels.White) == 0, what);
                // The box's top left corner: covered by the rectangle, outside the ellipse.
                const int corner = image.pixelColor(3 * size / 16, 1 * size / 16).alpha();
                QVERIFY2(c.Count >= 10 ? corner == 255 : corner == 0,
                         what + " corner " + QByteArray::number(corner));
            }
        }
        const QIcon icon = TrayImageIcon(TTrayImage::CountIcon(5, kColorRed));
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    }

    // The checking star takes the account's colour from the tint.
    void StarIsTintedWithTheAccountColour() {
        const QImage image = DrawTrayImage(TTrayImage::Star(TTrayIcon::Star1, kColorRed), 16);
        // The star's middle: red at full level, and 20 more on each channel.
        QCOMPARE(image.pixelColor(8, 8).rgb(), QColor(255, 20, 20).rgb());
    }

    // The menu's entries come from the engine, with its switches' check marks; an entry runs
    // its action, and the tray shows the result.
    void MenuEntriesAndAnAction() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        TDesktopTray& tray = window.TrayIcon();
        QMenu* menu = tray.Menu();
        QCOMPARE(Captions(menu),
                 QStringList({"&Review Spam && Junk E-Mail...", "Check &All", "New", "-",
                              "Shortcut to &E-Mail Client", "-", "A&utoCheck Enabled",
                              "&Suspend Sound", "-", "Quit"}));
        QVERIFY(Entry(menu, "A&utoCheck Enabled")->isChecked());
        QVERIFY(!Entry(menu, "&Suspend Sound")->isChecked());

        Entry(menu, "A&utoCheck Enabled")->trigger();
        QVERIFY(!window.Engine().AutoCheck);
        QCOMPARE(tray.Shown().Images.front(), TTrayImage::Set(TTrayIcon::AutoCheckOff));
        QVERIFY(tray.ToolTip().endsWith("AutoCheck disabled"));
        Entry(tray.Menu(), "&Suspend Sound")->trigger();
        QVERIFY(window.Engine().SuspendSound);
        QVERIFY(!Entry(tray.Menu(), "A&utoCheck Enabled")->isChecked());
        QVERIFY(Entry(tray.Menu(), "&Suspend Sound")->isChecked());
    }

    // While an account is checked the star's three frames turn; afterwards the tray is
    // composed again.
    void CheckingStarCycles() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        TDesktopTray& tray = window.TrayIcon();
        window.ShowAccountState(1, TAccountState::Checking);
        QCOMPARE(tray.Shown().Images.size(), size_t(3));
        QVERIFY(tray.ToolTip().contains("Checking Work"));
        QTRY_COMPARE_WITH_TIMEOUT(tray.Frame(), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(tray.Frame(), 2, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(tray.Frame(), 0, 2000);
        window.ShowAccountState(1, TAccountState::Normal);
        QCOMPARE(tray.Shown().Images, std::vector{TTrayImage::Set(TTrayIcon::Normal)});
        QVERIFY(tray.ToolTip().startsWith("No new mail"));
        QVERIFY(!tray.Cycling());
        QCOMPARE(tray.Frame(), 0);
    }

    // Without a notification service (no session bus here) and without a tray icon, a
    // notice goes to the notice box, titled and cut as a balloon would be.
    void BalloonWithoutNotificationService() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        QStringList shown;
        window.TrayIcon().SetNoBalloonHook(
            [&](const QString& title, const QString& text) { shown << title << text; });
        window.TrayIcon().ShowBalloon("Important", std::string(300, 'x'), 30, TBalloonIcon::Info);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 15000);
        QCOMPARE(shown[0], QString("Quillmarsh - Important"));
        QCOMPARE(shown[1], QString(250, 'x') + " ...");
    }

    // Clicks reach the assigned actions: without the click delay the left click acts at once,
    // and the left click that trails a double click is swallowed, not the next one.
    void ClicksWithoutDelay() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        TEngine& engine = window.Engine();
        engine.Config.Options.DoubleClickDelay = false;
        engine.Config.Options.Left = 11;  // flip sound suspension
        engine.Config.Options.Double = 9; // flip automatic checking
        TDesktopTray& tray = window.TrayIcon();
        tray.Activate(QSystemTrayIcon::Trigger);
        QVERIFY(engine.SuspendSound);
        tray.Activate(QSystemTrayIcon::DoubleClick);
        QVERIFY(!engine.AutoCheck);
        QVERIFY(engine.SuspendSound); // the trailing left click did nothing
        tray.Activate(QSystemTrayIcon::Trigger);
        QVERIFY(!engine.SuspendSound); // the next click counts again
    }

    // With the delay a single click acts once the double-click time has passed, and a
    // double click takes its place.
    void ClicksWithDelay() {
        QTemporaryDir dir;
        test::TScriptedDialogs dialogs;
        TfrmPopMain window(FoldersIn(dir), dialogs);
        TEngine& engine = window.Engine();
        engine.Config.Options.DoubleClickDelay = true;
        engine.Config.Options.Left = 11;
        engine.Config.Options.Double = 9;
        engine.Config.Options.Middle = 9;
        TDesktopTray& tray = window.TrayIcon();
        tray.Activate(QSystemTrayIcon::Trigger);
        QVERIFY(!engine.SuspendSound);
        QTRY_VERIFY_WITH_TIMEOUT(engine.SuspendSound, 5000);
        tray.Activate(QSystemTrayIcon::Trigger);
        tray.Activate(QSystemTrayIcon::DoubleClick);
        QVERIFY(!engine.AutoCheck);
        QVERIFY(!tray.ClickPending()); // no single click comes of it
        QVERIFY(engine.SuspendSound);
        tray.Activate(QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.SuspendSound, 5000);
        tray.Activate(QSystemTrayIcon::MiddleClick);
        QVERIFY(engine.AutoCheck);
    }
};

QTEST_MAIN(TrayIconTest)
#include "TrayIconTest.moc"
