// A host that does nothing, for benchmarks that measure the engine: errors and balloons go
// to the standard error.
#pragma once

#include "core/uHost.h"

#include <iostream>
#include <string>
#include <vector>

namespace qm {

// Every THost hook without any user interface: questions are answered no, programs and documents
// are reported as opened without being run, the host reports itself online with no window, and the
// engine never waits on a person.
class TQuietHost : public THost {
public:
    void ShowError(const std::string& caption, const std::string& text) override {
        std::cerr << caption << ": " << text << "\n";
    }
    void ShowInformation(const std::string&) override {}
    // Any question the engine asks is declined.
    bool AskYesNo(const std::string&) override { return false; }
    void ShowBalloon(const std::string& title, const std::string& text, int,
                     TBalloonIcon) override {
        std::cerr << title << ": " << text << "\n";
    }
    void ShowConnectionErrorDialog() override {}
    void ShowMailInfo(bool) override {}
    bool WindowVisible() const override { return false; }
    void ShowMainWindow() override {}
    // Reports account 0 as the one being shown.
    int ShownAccount() const override { return 0; }
    void ClearVisibleList() override {}
    void RefreshList(int) override {}
    void ShowAccountState(int, TAccountState) override {}
    void ShowProgress(bool) override {}
    void SetProgressMax(int64_t) override {}
    void SetProgressPosition(int64_t) override {}
    void SetWaitCursor(bool) override {}
    void ProcessEvents() override {}
    // Six units per byte of the text, so "abc" measures 18; bytes are counted, not characters.
    int TextWidth(const std::string& text) const override {
        return static_cast<int>(text.size()) * 6;
    }
    void PlaySoundFile(const std::string&) override {}
    bool RunProgram(const std::string&, const std::vector<std::string>&,
                    const std::string&) override {
        // Reports success without starting anything.
        return true;
    }
    bool OpenDocument(const std::string&) override { return true; }
    bool IsOnline() override { return true; }
};

} // namespace qm
