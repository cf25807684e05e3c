// A host that records what the engine showed and answers questions from a script.
#pragma once

#include "core/uHost.h"
#include "core/uRunState.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

class TRecordingHost : public THost {
public:
    struct TBalloon {
        std::string Title, Text;
        int Seconds;
        TBalloonIcon Icon;
    };
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> Informations;
    std::vector<std::string> Questions;
    std::deque<bool> Answers; // answers to AskYesNo in order; No when empty
    std::vector<TBalloon> Balloons;
    int ConnectionErrorDialogs = 0;
    std::vector<bool> MailInfos;
    std::vector<std::string> Sounds;
    std::vector<std::pair<std::string, std::vector<std::string>>> Programs;
    std::vector<std::string> Documents;
    std::vector<int> RefreshedLists;
    std::vector<std::pair<int, TAccountState>> AccountStates;
    bool Visible = false;
    bool Online = true;
    int Shown = 0;
    int ProcessEventsCalls = 0;
    // Runs inside ProcessEvents, e.g. to press Stop in the middle of a check.
    std::function<void()> OnProcessEvents;
    std::function<void(bool visible)> OnShowProgress;
    // Runs while a question is open, as a timer tick during a modal box would.
    std::function<void()> OnQuestion;
    // The window's and the tray's calls in order: "ShowMainWindow", "SelectReviewPage",
    // "HideToTray", "PopUpTrayMenu", "CloseMailInfo", "RunEmailClient", "NewEmailMessage".
    std::vector<std::string> WindowCalls;
    int TrayRefreshes = 0;
    // What the engine was doing after each change it told: the innermost run, Idle at the end.
    std::vector<TActivity> RunStates;

    void ShowError(const std::string& title, const std::string& text) override {
        Errors.emplace_back(title, text);
    }
    void ShowInformation(const std::string& text) override { Informations.push_back(text); }
    bool AskYesNo(const std::string& text) override {
        Questions.push_back(text);
        if (OnQuestion) {
            auto onQuestion = OnQuestion; // it may replace itself
            onQuestion();
        }
        if (Answers.empty()) return false;
        bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowBalloon(const std::string& title, const std::string& text, int seconds,
                     TBalloonIcon icon) override {
        Balloons.push_back({title, text, seconds, icon});
    }
    void ShowConnectionErrorDialog() override { ++ConnectionErrorDialogs; }
    void ShowMailInfo(bool automatic) override { MailInfos.push_back(automatic); }
    bool WindowVisible() const override { return Visible; }
    void ShowMainWindow() override {
        Visible = true;
        WindowCalls.push_back("ShowMainWindow");
    }
    int ShownAccount() const override { return Shown; }
    void ClearVisibleList() override {}
    void RefreshList(int account) override { RefreshedLists.push_back(account); }
    void ShowAccountState(int account, TAccountState state) override {
        AccountStates.emplace_back(account, state);
    }
    void RunStateChanged(const TRunState& run) noexcept override {
        RunStates.push_back(run.Activity());
    }
    void ShowProgress(bool visible) override {
        if (OnShowProgress) OnShowProgress(visible);
    }
    void SetProgressMax(int64_t) override {}
    void SetProgressPosition(int64_t) override {}
    void SetWaitCursor(bool) override {}
    void ProcessEvents() override {
        ++ProcessEventsCalls;
        if (OnProcessEvents) OnProcessEvents();
    }
    // Every character is 6 pixels wide: enough to test padding and cutting.
    int TextWidth(const std::string& text) const override {
        return static_cast<int>(text.size()) * 6;
    }
    void PlaySoundFile(const std::string& path) override {
        if (!path.empty()) Sounds.push_back(path);
    }
    bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string&) override {
        Programs.emplace_back(program, arguments);
        return true;
    }
    bool OpenDocument(const std::string& target) override {
        Documents.push_back(target);
        return true;
    }
    bool IsOnline() override { return Online; }
    void RefreshTray() override { ++TrayRefreshes; }
    void SelectReviewPage() override { WindowCalls.push_back("SelectReviewPage"); }
    void HideToTray() override {
        Visible = false;
        WindowCalls.push_back("HideToTray");
    }
    void PopUpTrayMenu() override { WindowCalls.push_back("PopUpTrayMenu"); }
    void CloseMailInfo() override { WindowCalls.push_back("CloseMailInfo"); }
    void RunEmailClient() override { WindowCalls.push_back("RunEmailClient"); }
    void NewEmailMessage() override { WindowCalls.push_back("NewEmailMessage"); }
};

// A clock the test sets.
class TFixedClock : public TClock {
public:
    double Value = 46000.5;
    double Now() const override { return Value; }
};

} // namespace qm::test
