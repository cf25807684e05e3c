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

class TAccessibleButton : public QAccessibleWidget {
public:
    TAccessibleButton(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return AccessibleName(Button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (Button()->isDown()) state.pressed = true;
        if (role() == QAccessible::PageTab) {
            // The page shown is the selected tab; one of the column is selected at a time.
            state.selectable = true;
            state.selected = Button()->isChecked();
        }
        if (Menu()) state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
            if (Menu()) names << showMenuAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        // Both run after the screen reader has its answer: the press may open a box, the
        // menu runs its own event loop.
        if (name == pressAction()) {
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
    const QVariant marked = widget->property(kRoleProperty);
    if (marked.isValid()) {
        const auto role = static_cast<QAccessible::Role>(marked.toInt());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return new TAccessibleButton(button, role);
        return new QAccessibleWidget(widget, role);
    }
    // A tool button that runs its command when pressed and shows its menu from its arrow.
    if (className == QLatin1String("QToolButton")) {
        auto* button = static_cast<QToolButton*>(widget);
        if (button->menu() && button->popupMode() == QToolButton::MenuButtonPopup)
            return new TAccessibleButton(button, QAccessible::Button);
    }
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
