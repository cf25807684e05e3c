// Accessible names for the controls: what a screen reader says is the caption without its
// accelerator mark ("Check &All" is "Check All", "&&" is a literal "&").
#pragma once

#include <QString>
#include <QWidget>

namespace qm {

inline QString AccessibleName(QString caption) {
    caption.replace("&&", QString(QChar(0x1)));
    caption.remove('&');
    caption.replace(QChar(0x1), '&');
    return caption;
}

template <class TWidget> TWidget* Named(TWidget* widget, const QString& caption) {
    widget->setAccessibleName(AccessibleName(caption));
    return widget;
}

} // namespace qm
