// System-wide hot keys through passive key grabs on the X root window (xcb).
#include "platform/uGlobalHotKeys.h"

#include "shell/uHotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace qm {
namespace {

constexpr uint8_t kBadAccess = 10; // another client holds the grab
constexpr uint32_t kNumLockSym = 0xff7f;

// The modifier bit that Num Lock sets on this server (usually Mod2).
uint16_t FindNumLock(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
    // Mod2 is the answer whenever the keyboard has no Num Lock key or the server gives no modifier
    // mapping.
    uint16_t mask = XCB_MOD_MASK_2;
    // The keycode list ends with XCB_NO_SYMBOL, and the library allocates it with malloc, so it is
    // released with free.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> numLock(
        xcb_key_symbols_get_keycode(symbols, kNumLockSym), &std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr),
        &std::free);
    if (!numLock || !map) return mask;
    // The mapping holds 8 rows (Shift, Lock, Control, Mod1 to Mod5) of keycodes_per_modifier codes
    // each, and the row number is the bit. For example, Num Lock's keycode in row 4 gives 1 << 4,
    // which is Mod2's mask 16.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < perModifier; ++k)
            for (const xcb_keycode_t* n = numLock.get(); *n != XCB_NO_SYMBOL; ++n)
                if (codes[modifier * perModifier + k] == *n)
                    return static_cast<uint16_t>(1u << modifier);
    return mask;
}

} // namespace

TGlobalHotKeys::TGlobalHotKeys(std::function<void(int)> pressed,
                               std::function<void(const std::string&)> report)
    : Pressed_(std::move(pressed)), Report_(std::move(report)) {
    // Only the X11 platform's connection: others (offscreen among them) may answer the same
    // interface without a server behind it.
    auto* x11 = qGuiApp && QGuiApplication::platformName() == "xcb"
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    // If the platform is not xcb, or its connection is broken, Connection_ stays null; Register
    // then only reports that grabs are unavailable.
    if (x11 && x11->connection() && !xcb_connection_has_error(x11->connection())) {
        Connection_ = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Connection_)).data;
        Root_ = screen ? screen->root : 0;
        // A setup with no root window counts as no connection at all.
        if (!Root_) Connection_ = nullptr;
    }
    // The filter is installed only when a connection was found, and the destructor removes it
    // under the same condition.
    if (Connection_) QCoreApplication::instance()->installNativeEventFilter(this);
}

TGlobalHotKeys::~TGlobalHotKeys() {
    Unregister();
    // The application object may already be gone when this object is destroyed late.
    if (Connection_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TGlobalHotKeys::Register(const TOptions& options) {
    Unregister();
    // If every stored value is 0, nothing is grabbed and nothing is reported, even where grabs are
    // unavailable.
    bool wanted = false;
    for (int32_t value : options.HotKey)
        wanted = wanted || value != 0;
    if (!wanted) return;
    if (!Connection_) {
        // This message appears once per object, however often Register runs.
        if (!UnavailableReported_) {
            UnavailableReported_ = true;
            Report_("System-wide hot keys are not available on this desktop (" +
                    QGuiApplication::platformName().toStdString() +
                    "); Quillmarsh's hot keys are off.");
        }
        return;
    }
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(Connection_), &xcb_key_symbols_free);
    if (!symbols) return;
    // Num Lock's bit is looked up again at each Register, before any grab uses it in GrabKey.
    NumLock_ = FindNumLock(Connection_, symbols.get());
    // Hot key ids 1 to 4 map to HotKey[0] to HotKey[3]; a value that DecodeHotKey rejects is
    // skipped without a report.
    for (int id = 1; id <= 4; ++id) {
        const int32_t value = options.HotKey[id - 1];
        const std::optional<THotKey> key = DecodeHotKey(value);
        if (!key) continue;
        const std::string name = "The hot key " + HotKeyText(*key);
        const uint32_t keySym = XKeySymbol(key->KeyCode);
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            keySym ? xcb_key_symbols_get_keycode(symbols.get(), keySym) : nullptr, &std::free);
        if (!codes || *codes == XCB_NO_SYMBOL) {
            ReportOnce(value, name + " does not exist on this keyboard; it does nothing.");
            continue;
        }
        uint16_t modifiers = 0;
        if (key->Shift) modifiers |= XCB_MOD_MASK_SHIFT;
        if (key->Ctrl) modifiers |= XCB_MOD_MASK_CONTROL;
        if (key->Alt) modifiers |= XCB_MOD_MASK_1;
        // Every key that produces the symbol (a few keyboards have two).
        uint8_t refusal = 0;
        // Only the last nonzero error is kept. Keycodes of the same symbol that were grabbed stay
        // held even when another keycode was refused.
        for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
            if (const uint8_t error = GrabKey(id, *code, modifiers)) refusal = error;
        if (refusal == kBadAccess)
            ReportOnce(value, name + " is already in use by another program; it does nothing "
                                     "until that program lets it go.");
        else if (refusal)
            ReportOnce(value, name + " was refused by the X server (error " +
                                  std::to_string(refusal) + "); it does nothing.");
    }
    // This sends the ungrabs that GrabKey issues unchecked after a refusal.
    xcb_flush(Connection_);
}

uint8_t TGlobalHotKeys::GrabKey(int id, uint8_t keyCode, uint16_t modifiers) {
    // The grab holds whatever Caps Lock and Num Lock are set to.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, NumLock_,
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | NumLock_)};
    std::vector<TGrab> grabbed;
    uint8_t refusal = 0;
    for (uint16_t lock : locks) {
        const uint16_t mask = static_cast<uint16_t>(modifiers | lock);
        xcb_void_cookie_t cookie = xcb_grab_key_checked(Connection_, 0, Root_, mask, keyCode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The answer comes in one round trip; the server always answers.
        if (xcb_generic_error_t* error = xcb_request_check(Connection_, cookie)) {
            refusal = error->error_code;
            std::free(error);
            continue;
        }
        grabbed.push_back({id, keyCode, mask});
    }
    // The grab is all or nothing per keycode: the masks already taken are released, so a half-held
    // key never fires.
    if (refusal) {
        for (const TGrab& grab : grabbed)
            xcb_ungrab_key(Connection_, grab.KeyCode, Root_, grab.Modifiers);
        return refusal;
    }
    Grabs_.insert(Grabs_.end(), grabbed.begin(), grabbed.end());
    return 0;
}

void TGlobalHotKeys::Unregister() {
    // When nothing is held there is no flush and no traffic to the server.
    if (!Connection_ || Grabs_.empty()) return;
    for (const TGrab& grab : Grabs_)
        xcb_ungrab_key(Connection_, grab.KeyCode, Root_, grab.Modifiers);
    Grabs_.clear();
    xcb_flush(Connection_);
}

std::vector<int> TGlobalHotKeys::Registered() const {
    // The set merges the several grabs per id (lock states, keycodes) and returns the ids in
    // ascending order.
    std::set<int> ids;
    for (const TGrab& grab : Grabs_)
        ids.insert(grab.Id);
    return {ids.begin(), ids.end()};
}

void TGlobalHotKeys::ReportOnce(int32_t value, const std::string& text) {
    // The reports are keyed by the stored value, so a failing key is reported once per object even
    // across Register calls.
    if (Reported_.insert(value).second) Report_(text);
}

bool TGlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || Grabs_.empty()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client and is masked off here.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if (press->event != Root_) return false;
    for (const TGrab& grab : Grabs_) {
        // The check keeps the state's low 8 modifier bits and drops the pointer buttons. The match
        // must be exact, which the four lock masks per key make possible in any lock state.
        if (grab.KeyCode != press->detail || grab.Modifiers != (press->state & 0xff)) continue;
        // Runs from the event loop, not inside Qt's event dispatch: an action may run a whole
        // check, pumping events as it goes.
        const int id = grab.Id;
        // The timer belongs to Context_, so presses still pending when this object is destroyed
        // never run.
        QTimer::singleShot(0, &Context_, [this, id] { Pressed_(id); });
        return true;
    }
    return false;
}

} // namespace qm
