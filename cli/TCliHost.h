// The host of the command-line program: notices go to standard error, questions are
// answered No, progress is a bar on a terminal, Ctrl-C presses Stop.
#pragma once

#include "checking/uEngine.h"

namespace qm {

class TCliHost : public THost {
public:
    TCliHost();
    void SetEngine(TEngine* engine) { Engine_ = engine; }
    // True once Ctrl-C (or SIGTERM) asked the program to stop.
    static bool StopRequested();

    void ShowError(const std::string& caption, const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ShowBalloon(const std::string& title, const std::string& text, int seconds,
                     TBalloonIcon icon) override;
    void ShowConnectionErrorDialog() override;
    void ShowMailInfo(bool automatic) override;
    bool WindowVisible() const override { return false; }
    void ShowMainWindow() override {}
    int ShownAccount() const override { return 0; }
    void ClearVisibleList() override {}
    void RefreshList(int) override {}
    void ShowAccountState(int account, TAccountState state) override;
    void ShowProgress(bool visible) override;
    void SetProgressMax(int64_t max) override;
    void SetProgressPosition(int64_t position) override;
    void SetWaitCursor(bool) override {}
    void ProcessEvents() override;
    int TextWidth(const std::string& text) const override;
    void PlaySoundFile(const std::string&) override {}
    bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder) override;
    bool OpenDocument(const std::string& target) override;
    bool IsOnline() override;

private:
    void DrawProgress();
    TEngine* Engine_ = nullptr;
    bool Terminal_ = false;
    bool ProgressVisible_ = false;
    bool StopDone_ = false;
    int64_t Max_ = 0, Position_ = 0;
    int BusyAccount_ = 0; // the account being checked or deleted on; 0 none
};

} // namespace qm
