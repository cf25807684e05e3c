// The dialogs of a window test: no window opens; each box, question, dialog and notice is
// recorded in Boxes, and questions and file dialogs take the answers scripted in turn.
#pragma once

#include "ui/uDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

namespace qm::test {

class TScriptedDialogs : public TDialogs {
public:
    struct TBox {
        // "error", "information", "connection", "notice", "text", "question", "welcome",
        // "save", "open", "folder" or "balloon"
        std::string Kind;
        std::string Caption;
        std::string Text; // a file dialog's: the name it proposes
    };
    std::vector<TBox> Boxes;
    // The answers to the questions, in turn. A Yes/No question takes Cancel as No, and the
    // welcome goes on to the account set-up on Yes. When none is left: No, or Cancel where
    // the question offers it.
    std::deque<TAnswer> NextAnswers;
    // The names the file and folder dialogs return, in turn; cancelled when none is left.
    std::deque<QString> NextFileNames;
    // The folder each file or folder dialog opened in, in turn.
    std::vector<QString> DialogFolders;
    // The sound files started.
    std::vector<QString> Sounds;

    void ShowError(const QString& caption, const QString& text) override {
        Record("error", caption, text);
    }
    void ShowInformation(const QString& caption, const QString& text) override {
        Record("information", caption, text);
    }
    void ShowConnectionError(const QString& text) override {
        Record("connection", "Connection Error", text);
    }
    void ShowNotice(const QString& title, const QString& text) override {
        Record("notice", title, text);
    }
    void ShowText(QWidget*, const QString& caption, const QString& text) override {
        Record("text", caption, text);
    }
    bool AskYesNo(const QString& caption, const QString& text, bool) override {
        Record("question", caption, text);
        return Next(TAnswer::No) == TAnswer::Yes;
    }
    TAnswer AskYesNoCancel(QWidget*, const QString& caption, const QString& text) override {
        Record("question", caption, text);
        return Next(TAnswer::Cancel);
    }
    bool AskWelcome(QWidget*) override {
        Record("welcome", "Welcome", "");
        return Next(TAnswer::No) == TAnswer::Yes;
    }
    QString AskSaveFileName(QWidget*, const QString& caption, const QString& folder,
                            const QString& proposedName, const QStringList&,
                            const QString&) override {
        return FileName("save", caption, folder, proposedName);
    }
    QString AskOpenFileName(QWidget*, const QString& caption, const QString& folder,
                            const QString&) override {
        return FileName("open", caption, folder, "");
    }
    QString AskFolder(QWidget*, const QString& caption, const QString& folder) override {
        return FileName("folder", caption, folder, "");
    }
    void ShowBalloon(TDesktopTray&, const std::string& title, const std::string& text, int,
                     TBalloonIcon) override {
        Boxes.push_back({"balloon", title, text});
    }
    void PlaySound(const QString& path, const std::function<void(const QString&)>&) override {
        Sounds.push_back(path);
    }

private:
    void Record(const char* kind, const QString& caption, const QString& text) {
        Boxes.push_back({kind, caption.toStdString(), text.toStdString()});
    }
    TAnswer Next(TAnswer none) {
        if (NextAnswers.empty()) return none;
        const TAnswer answer = NextAnswers.front();
        NextAnswers.pop_front();
        return answer;
    }
    QString FileName(const char* kind, const QString& caption, const QString& folder,
                     const QString& proposedName) {
        Record(kind, caption, proposedName);
        DialogFolders.push_back(folder);
        if (NextFileNames.empty()) return {};
        const QString name = NextFileNames.front();
        NextFileNames.pop_front();
        return name;
    }
};

} // namespace qm::test
