// The four system-wide hot keys: key grabs on the X root window, and the presses they bring
// turned into hot-key numbers. Other desktops (Wayland) give programs no such grabs.
#pragma once

#include "config/uConfiguration.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace qm {

class TGlobalHotKeys : public QAbstractNativeEventFilter {
public:
    // pressed: hot key id (1..4) was pressed; called from the event loop. report: a message
    // for the user about a hot key that cannot be had.
    TGlobalHotKeys(std::function<void(int)> pressed,
                   std::function<void(const std::string&)> report);
    ~TGlobalHotKeys() override;
    TGlobalHotKeys(const TGlobalHotKeys&) = delete;
    TGlobalHotKeys& operator=(const TGlobalHotKeys&) = delete;

    // Releases the keys held, then grabs hot keys 1..4 of the options (0: none). A key that
    // another program holds, or that this keyboard lacks, is reported once per run and left
    // out; the others work. Where the desktop has no grabs, that is reported once.
    void Register(const TOptions& options);
    void Unregister();
    // The ids whose keys are held now.
    std::vector<int> Registered() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct TGrab {
        int Id = 0;
        uint8_t KeyCode = 0;
        uint16_t Modifiers = 0;
    };
    // Grabs one key with every combination of the lock modifiers; the X server's error code
    // when it refuses one of them (then none is kept), else 0.
    uint8_t GrabKey(int id, uint8_t keyCode, uint16_t modifiers);
    void ReportOnce(int32_t value, const std::string& text);

    std::function<void(int)> Pressed_;
    std::function<void(const std::string&)> Report_;
    xcb_connection_t* Connection_ = nullptr;
    uint32_t Root_ = 0;
    uint16_t NumLock_ = 0; // the modifier bit Num Lock sets
    std::vector<TGrab> Grabs_;
    std::set<int32_t> Reported_; // stored key values already reported
    bool UnavailableReported_ = false;
    // Presses posted to the event loop and not yet run go with this object.
    QObject Context_;
};

} // namespace qm
