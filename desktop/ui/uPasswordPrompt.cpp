// The password prompt and the lock's check of what is entered.
#include "ui/uPasswordPrompt.h"

#include "config/uLockPassword.h"
#include "ui/uAccessible.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {
namespace {

// The password box shows a '*' for each character typed.
class TStarStyle : public QProxyStyle {
public:
    // Only the password character is replaced; every other hint goes to the wrapped style, so the
    // box otherwise looks as the application's style draws it.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

TPasswordPrompt::TPasswordPrompt(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Quillmarsh - Password"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    const QString text = tr("Please enter the password to open Quillmarsh");
    auto* label = new QLabel(text, this);
    edPassword = Named(new QLineEdit(this), text);
    // Parented to the line edit so that it is deleted with it, since setStyle does not take
    // ownership of the style.
    auto* style = new TStarStyle;
    style->setParent(edPassword);
    edPassword->setStyle(style);
    edPassword->setEchoMode(QLineEdit::Password);
    label->setBuddy(edPassword);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* button : buttons->buttons())
        Named(button, button->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edPassword);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Centred on the screen, as it shows while the main window is hidden.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The dialog is sized first, so that rect() holds its fixed size when the centre is worked
        // out.
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

bool TPasswordLock::Unlock(const std::string& held, const std::function<void()>& shown) {
    // Prompt_ is a QPointer, so it turns null by itself once the running prompt is destroyed at
    // the end of the earlier call.
    if (Prompt_) {
        Prompt_->raise();
        Prompt_->activateWindow();
        return false;
    }
    TPasswordPrompt prompt;
    Prompt_ = &prompt;
    // A zero timeout runs once exec has started its event loop, which is when the dialog is on
    // screen.
    if (shown) QTimer::singleShot(0, &prompt, shown);
    QTimer::singleShot(0, &prompt, [&prompt] {
        prompt.raise();
        prompt.activateWindow();
    });
    const bool accepted = prompt.exec() == QDialog::Accepted;
    // The entry is read before the box is cleared, and the box is cleared whether the dialog was
    // accepted or cancelled.
    std::string entered = prompt.PasswordBox()->text().toStdString();
    prompt.PasswordBox()->clear();
    // The stored value is compared only when OK was chosen.
    const bool opens = accepted && LockPasswordMatches(held, entered);
    // The entry is not left behind in freed memory.
    std::fill(entered.begin(), entered.end(), '\0');
    return opens;
}

} // namespace qm
