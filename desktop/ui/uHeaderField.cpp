// Header lines that select their text on entering.
#include "ui/uHeaderField.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace qm {

THeaderField::THeaderField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    // Looks like a label on the window's background, yet can be selected and copied.
    setStyleSheet("QLineEdit { background: transparent; }");
}

void THeaderField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectAll();
    SelectAtClick_ = true;
}

void THeaderField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (SelectAtClick_ && event->button() == Qt::LeftButton) selectAll();
}

void THeaderField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // Only the first click after entering selects everything; later ones place the cursor.
    if (SelectAtClick_ && event->button() == Qt::LeftButton) {
        selectAll();
        SelectAtClick_ = false;
    }
}

} // namespace qm
