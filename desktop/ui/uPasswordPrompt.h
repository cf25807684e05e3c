// The password lock of the main window: the prompt that asks for the password, and the lock
// that opens at most one prompt at a time and checks the entry against the stored hash.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

class QLineEdit;

namespace qm {

// "Quillmarsh - Password": a small dialog on top of other windows, centred on the screen,
// with a password box that never shows what is typed.
class TPasswordPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordPrompt(QWidget* parent = nullptr);
    QLineEdit* PasswordBox() { return edPassword; }

private:
    QLineEdit* edPassword = nullptr;
};

class TPasswordLock {
public:
    // Asks for the password that opens held (the options record's Password: its hash, or
    // the password in clear until the next save). shown runs once the prompt is on screen
    // (the main window hides behind it). While a prompt is open, a second call only brings
    // that prompt forward and returns false. Cancel or a wrong entry return false, silently.
    bool Unlock(const std::string& held, const std::function<void()>& shown = {});
    // The prompt on show, or null.
    TPasswordPrompt* OpenPrompt() const { return Prompt_; }

private:
    QPointer<TPasswordPrompt> Prompt_;
};

} // namespace qm
