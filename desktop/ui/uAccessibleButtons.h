// What screen readers are told about buttons where Qt's own description misleads: a button
// that selects a page is a page tab (Qt says "check box"), the column of such buttons a page
// tab list, and a button with a menu beside its press offers both (Qt offers only the menu).
#pragma once

#include <QAccessible>

class QWidget;

namespace qm {

// Installs, once per process, the accessibility of every tool button and of the widgets
// marked below. Called before the widgets are made.
void InstallAccessibleButtons();

// Marks a widget to be told to screen readers in role: QAccessible::PageTab for a checkable
// button that selects a page, QAccessible::PageTabList for the widget that holds them. Set
// before the widget's first accessibility event (its accessible name, its text): a plain
// widget's interface, made then, keeps its role.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace qm
