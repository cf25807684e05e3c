// Accessible interfaces for page buttons and split buttons, installed as a factory that Qt
// asks before its own.
#include "ui/uAccessibleButtons.h"

#include "ui/uAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QToolButton>

namespace qm {
namespace {

const char* const kRoleProperty = "qmAccessibleRole";

// A button as a screen reader should meet it. Qt makes a widget's interface at its first
// accessibility event, which may come before its menu or its role is set; so every tool
// button gets this interface and its role is read anew each time: the role marked, else a
// button with a menu beside its press is a push button offering both, one that only shows
// a menu a menu button, a checkable one a check box, any other a push button.
class TAccessibleButton : public QAccessibleWidget {
public:
    explicit TAccessibleButton(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        const QVariant marked = widget()->property(kRoleProperty);
        if (marked.isValid()) return static_cast<QAccessible::Role>(marked.toInt());
        if (QToolButton* button = Menu()) {
            if (button->popupMode() == QToolButton::InstantPopup) return QAccessible::ButtonMenu;
            if (button->popupMode() == QToolButton::DelayedPopup)
                return QAccessible::ButtonDropDown;
            return QAccessible::Button;
        }
        return Button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return AccessibleName(Button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (Button()->isDown()) state.pressed = true;
        const QAccessible::Role shown = role();
        if (shown == QAccessible::PageTab) {
            // The page shown is the selected tab; one of the column is selected at a time.
            state.selectable = true;
            state.selected = Button()->isChecked();
        } else if (Button()->isCheckable()) {
            state.checkable = true;
            state.checked = Button()->isChecked();
        }
        if (Menu()) state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            const QAccessible::Role shown = role();
            if (shown == QAccessible::CheckBox)
                names << toggleAction();
            else if (shown != QAccessible::ButtonMenu)
                names << pressAction();
            if (Menu()) names << showMenuAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        // Both run after the screen reader has its answer: the press may open a box, the
        // menu runs its own event loop.
        if (name == pressAction() || name == toggleAction()) {
            Button()->animateClick();
        } else if (name == showMenuAction()) {
            if (QToolButton* button = Menu())
                QMetaObject::invokeMethod(button, &QToolButton::showMenu, Qt::QueuedConnection);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
    // The tool button when it has a menu, else null.
    QToolButton* Menu() const {
        auto* button = qobject_cast<QToolButton*>(widget());
        return button && button->menu() ? button : nullptr;
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (className == QLatin1String("QToolButton"))
        return new TAccessibleButton(static_cast<QToolButton*>(widget));
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && widget->property(kRoleProperty).isValid())
        return new TAccessibleButton(button);
    const QVariant marked = widget->property(kRoleProperty);
    if (marked.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(marked.toInt()));
    return nullptr;
}

} // namespace

void InstallAccessibleButtons() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

} // namespace qm
