// What the tray icon shows, composed from the accounts, the options and the run's state:
// the images (shown still or in turn), the tip, and the mail count the command actions read.
// A tray class on the desktop draws the result; nothing here draws.
#pragma once

#include "checking/uEngine.h"
#include "notify/uCountIcon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

class TConfiguration;

// Positions in the tray image set.
enum class TTrayIcon {
    Normal = 0,       // no mail waiting
    NewMail = 1,      // also the picture under every count icon
    AutoCheckOff = 2, // automatic checking switched off
    Error = 3,
    Checking = 4, // the lightning bolt
    Deleting = 5,
    Star1 = 6, // three frames of a star, drawn over Normal in an account's colour
    Star2 = 7,
    Star3 = 8,
    Unviewed = 9, // only the account tabs of the review page use it
};

// One image the tray shows.
struct TTrayImage {
    enum class TKind {
        SetIcon, // Icon of the tray image set as it is
        Count,   // the count icon Count describes
        // Normal with the star frame Icon over it, tinted: each of the frame's pixels that
        // is not transparent becomes TintColor(Tint, the pixel's red value) (core/uColors.h).
        Star,
    };
    TKind Kind = TKind::SetIcon;
    TTrayIcon Icon = TTrayIcon::Normal;
    TCountIcon Count;
    uint32_t Tint = 0;

    static TTrayImage Set(TTrayIcon icon) { return {TKind::SetIcon, icon, {}, 0}; }
    static TTrayImage CountIcon(int32_t count, uint32_t color) {
        return {TKind::Count, TTrayIcon::NewMail, DescribeCountIcon(count, color), 0};
    }
    static TTrayImage Star(TTrayIcon frame, uint32_t tint) {
        return {TKind::Star, frame, {}, tint};
    }
    bool operator==(const TTrayImage&) const = default;
};

// The tray's whole state: with CycleMs 0 the first image shows still; otherwise the images
// show one after the other, one per CycleMs, from the first, wrapping around.
struct TTrayView {
    static constexpr size_t kMaxTip = 127; // characters; the rest is cut off
    std::vector<TTrayImage> Images;
    int CycleMs = 0;
    std::string Tip; // lines end with CR LF; at most kMaxTip characters

    bool operator==(const TTrayView&) const = default;
};

// The tray composed from the engine's state as it is now, and the counts composed with it.
struct TTrayStatus {
    TTrayView View;
    int32_t Held = 0;     // messages held, less the ignored ones, over all accounts
    int32_t Unviewed = 0; // messages neither viewed nor ignored
    int32_t New = 0;      // new messages not ignored
    // What the tray counts: Unviewed with the ResetTray option, else Held.
    int32_t TrayMailCount = 0;
    int32_t FirstMailAccount = -1; // number of the first account with mail, -1: none
};

// Pure: composes the tray without changing anything.
TTrayStatus ComposeTray(const TEngine& engine);

// Composes the tray; unless automatic checking is switched off, also keeps its count and
// first account with mail in the engine (TrayMailCount, FirstMailAccount) and tells every
// enabled notification plug-in the counts. The host calls it whenever it is asked to
// refresh the tray, and shows what it returns.
TTrayView UpdateTray(TEngine& engine);

// The tray while the account is checked, from what it shows: the images by the CheckingIcon
// option (0 none: unchanged, 1 the lightning bolt, 2 the star in the account's colour, 3 the
// star's three frames in turn every 100 ms), and a tip naming the account. Unchanged for an
// unknown account.
TTrayView CheckingTray(const TConfiguration& config, TAccountId id, const TTrayView& shown);
// The tray while messages are deleted: the first image becomes the deleting icon, still.
TTrayView DeletingTray(const TTrayView& shown);
// The tray after the e-mail program was started: the normal icon alone, still.
TTrayView ResetTray(const TTrayView& shown);

// The tip as the tray shows it: its first kMaxTip characters.
std::string CutTip(const std::string& tip);

// The tray as it is shown, changed only by the operations above; the desktop's tray class
// keeps one and draws Shown() after each change.
class TTrayModel {
public:
    const TTrayView& Shown() const { return Shown_; }
    const TTrayView& Update(TEngine& engine) { return Shown_ = UpdateTray(engine); }
    const TTrayView& ShowChecking(const TEngine& engine, TAccountId id) {
        return Shown_ = CheckingTray(engine.Config, id, Shown_);
    }
    const TTrayView& ShowDeleting() { return Shown_ = DeletingTray(Shown_); }
    const TTrayView& Reset() { return Shown_ = ResetTray(Shown_); }
    // The tray's part of showing an account's state: the checking or deleting indication,
    // else the tray composed afresh.
    const TTrayView& ShowAccountState(TEngine& engine, TAccountId id, TAccountState state);

private:
    TTrayView Shown_{{TTrayImage::Set(TTrayIcon::Normal)}, 0, "Quillmarsh"};
};

} // namespace qm
