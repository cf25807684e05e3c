// The status text cut to the width it is given.
#include "ui/uElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace qm {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    // The Ignored horizontal policy lets the layout give the label any width, even less than its
    // hint. Plain text keeps markup in the status from being rendered.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetFullText(const QString& text) {
    FullText_ = text;
    Elide();
}

QSize TElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

QSize TElidedLabel::sizeHint() const {
    // The width asked for is the whole text plus a margin on each side. The Ignored policy lets
    // the layout give less.
    return {fontMetrics().horizontalAdvance(FullText_) + 2 * margin(), QLabel::sizeHint().height()};
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide() {
    // The room excludes the margin on both sides and never goes below zero.
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = fontMetrics().elidedText(FullText_, Qt::ElideRight, room);
    QLabel::setText(shown);
    // The tool tip and description hold the full text only while it is cut. An empty string clears
    // them when everything fits.
    const QString whole = shown == FullText_ ? QString() : FullText_;
    setToolTip(whole);
    setAccessibleDescription(whole);
}

} // namespace qm
