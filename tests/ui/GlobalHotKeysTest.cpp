// The system-wide hot keys on a real X server: grabbing, a key press reaching its hot key, a
// key another program holds, and the desktops without grabs. Without a display only the
// last runs.
#include "platform/uGlobalHotKeys.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace qm;

namespace {

bool OnX11() {
    return QGuiApplication::platformName() == "xcb";
}

// Presses a combination through the XTEST extension, as a user's keyboard would.
bool Press(const QString& keys) {
    return QProcess::execute("xdotool", {"key", keys}) == 0;
}

// Another program on the same display holding a key combination.
class TOtherClient {
public:
    TOtherClient() : Connection_(xcb_connect(nullptr, nullptr)) {
        Root_ = xcb_setup_roots_iterator(xcb_get_setup(Connection_)).data->root;
    }
    ~TOtherClient() { xcb_disconnect(Connection_); }
    // Grabs the key of keySym with modifiers; false when the server refuses.
    bool Grab(uint32_t keySym, uint16_t modifiers) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(Connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keySym);
        xcb_key_symbols_free(symbols);
        if (!codes) return false;
        xcb_generic_error_t* error = xcb_request_check(
            Connection_, xcb_grab_key_checked(Connection_, 0, Root_, modifiers, codes[0],
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(codes);
        const bool granted = error == nullptr;
        std::free(error);
        return granted;
    }

private:
    xcb_connection_t* Connection_;
    xcb_window_t Root_ = 0;
};

constexpr uint32_t kF9 = 0xffc6, kF10 = 0xffc7;
constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

} // namespace

class GlobalHotKeysTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Pressed.clear();
        Reports.clear();
    }

    void PressesReachTheirHotKeys() {
        if (!OnX11()) QSKIP("needs an X display");
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("needs xdotool");
        TGlobalHotKeys keys = Make();
        TOptions options;
        options.HotKey[0] = 0x8078; // Alt+F9
        options.HotKey[2] = 0x6041; // Shift+Ctrl+A
        keys.Register(options);
        QCOMPARE(keys.Registered(), std::vector<int>({1, 3}));
        QVERIFY(Reports.empty());

        QVERIFY(Press("alt+F9"));
        QTRY_COMPARE(Pressed, std::vector<int>({1}));
        QVERIFY(Press("ctrl+shift+a"));
        QTRY_COMPARE(Pressed, std::vector<int>({1, 3}));
        // Caps Lock on: the same hot key.
        QVERIFY(Press("Caps_Lock"));
        QVERIFY(Press("alt+F9"));
        QVERIFY(Press("Caps_Lock"));
        QTRY_COMPARE(Pressed, std::vector<int>({1, 3, 1}));
        // Without Alt: not the hot key. The keys arrive in order, so the next hot key's
        // press comes alone after it.
        QVERIFY(Press("F9"));
        QVERIFY(Press("ctrl+shift+a"));
        QTRY_COMPARE(Pressed, std::vector<int>({1, 3, 1, 3}));

        // Registering anew with other keys lets the old ones go.
        options.HotKey[0] = 0;
        keys.Register(options);
        QCOMPARE(keys.Registered(), std::vector<int>({3}));
        TOtherClient other;
        QVERIFY(other.Grab(kF9, XCB_MOD_MASK_1));
    }

    void KeyHeldElsewhereIsReportedOnceAndTheOthersWork() {
        if (!OnX11()) QSKIP("needs an X display");
        TOtherClient other;
        QVERIFY(other.Grab(kF10, kCtrlAlt));
        TGlobalHotKeys keys = Make();
        TOptions options;
        options.HotKey[0] = 0xC079; // Ctrl+Alt+F10, held by the other program
        options.HotKey[1] = 0x8078; // Alt+F9
        keys.Register(options);
        QCOMPARE(keys.Registered(), std::vector<int>({2}));
        QCOMPARE(Reports.size(), size_t(1));
        QVERIFY2(Reports[0].find("Ctrl+Alt+F10 is already in use") != std::string::npos,
                 Reports[0].c_str());
        keys.Register(options); // the options saved again: no second message
        QCOMPARE(Reports.size(), size_t(1));
        QCOMPARE(keys.Registered(), std::vector<int>({2}));
        if (!QStandardPaths::findExecutable("xdotool").isEmpty()) {
            QVERIFY(Press("alt+F9"));
            QTRY_COMPARE(Pressed, std::vector<int>({2}));
        }
    }

    void WithoutGrabsTheDesktopSaysSoOnce() {
        if (OnX11()) QSKIP("the display has grabs");
        TGlobalHotKeys keys = Make();
        TOptions options;
        keys.Register(options); // no hot keys set: nothing to say
        QVERIFY(Reports.empty());
        options.HotKey[3] = 0x8078;
        keys.Register(options);
        keys.Register(options);
        QCOMPARE(Reports.size(), size_t(1));
        QVERIFY(Reports[0].find("not available") != std::string::npos);
        QVERIFY(keys.Registered().empty());
    }

private:
    TGlobalHotKeys Make() {
        return TGlobalHotKeys([this](int id) { Pressed.push_back(id); },
                              [this](const std::string& text) { Reports.push_back(text); });
    }
    std::vector<int> Pressed;
    std::vector<std::string> Reports;
};

int main(int argc, char** argv) {
    // The test runner asks for the offscreen platform; with a display that answers, the X11
    // one is wanted.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(probe)) qputenv("QT_QPA_PLATFORM", "xcb");
        xcb_disconnect(probe);
    }
    QGuiApplication app(argc, argv);
    GlobalHotKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GlobalHotKeysTest.moc"
