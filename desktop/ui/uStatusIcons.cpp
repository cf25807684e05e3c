// Status icons: a coloured badge per kind of row with a letter for the kinds that a colour
// alone would not tell apart. Drawn once per code and kept.
#include "ui/uStatusIcons.h"

#include "review/uReviewList.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace qm {
namespace {

struct TBadge {
    QColor Fill;
    QString Letter;
};

TBadge BadgeOf(int code) {
    switch (code) {
    case kIconIgnored:
        return {QColor(0x90, 0x90, 0x90), "I"};
    case kIconAttachment:
        return {QColor(0x4a, 0x7a, 0xb0), "@"};
    case kIconNew:
        return {QColor(0x2e, 0x9e, 0x3e), "N"};
    case kIconImportant:
        return {QColor(0xe0, 0x8a, 0x00), "!"};
    case kIconSpam:
        return {QColor(0xc0, 0x20, 0x20), "S"};
    case kIconNewAttachment:
        return {QColor(0x2e, 0x9e, 0x3e), "@"};
    case kIconProtected:
    case kIconProtected + 1:
    case kIconProtected + 2:
    case kIconProtected + 3:
        return {QColor(0x6a, 0x4a, 0xb0), code == kIconProtected ? "P" : "+"};
    case kIconJunk:
        return {QColor(0x8a, 0x5a, 0x2a), "J"};
    default: // plain message: its priority, 0 highest
        return {code < 2 ? QColor(0xd0, 0x50, 0x30)
                         : (code > 2 ? QColor(0x70, 0x90, 0xb0) : QColor(0x50, 0x70, 0x90)),
                ""};
    }
}

QPixmap Draw(int code, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const TBadge badge = BadgeOf(code);
    // A dark outline keeps the badge readable on a dark list background as on a light one.
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), size / 16.0));
    painter.setBrush(badge.Fill);
    const qreal inset = size / 16.0;
    painter.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size / 5.0,
                            size / 5.0);
    if (!badge.Letter.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(size * 11 / 16);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, badge.Letter);
    }
    return pixmap;
}

// An envelope in the given colour, outlined dark so that it reads on any panel.
QPixmap DrawEnvelope(const QColor& fill, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), unit));
    painter.setBrush(fill);
    const QRectF body(unit, 3.5 * unit, 14 * unit, 9.5 * unit);
    painter.drawRect(body);
    painter.drawPolyline(QPolygonF({body.topLeft(), QPointF(8 * unit, 9 * unit), body.topRight()}));
    return pixmap;
}

QColor TabColour(int position) {
    switch (position) {
    case 1:
        return QColor(0x70, 0xa0, 0xd0); // messages held, all viewed
    case 2:
        return QColor(0xc8, 0xc8, 0xc8); // disabled
    case 3:
        return QColor(0xd0, 0x30, 0x30); // last operation failed
    case 4:
        return QColor(0xf0, 0xc0, 0x20); // checking
    case 9:
        return QColor(0x30, 0xb0, 0x40); // unviewed messages
    default:
        return QColor(0xf4, 0xf4, 0xf4); // nothing held
    }
}

} // namespace

QIcon TabIcon(int position) {
    static QHash<int, QIcon> cache;
    auto found = cache.find(position);
    if (found != cache.end()) return *found;
    QIcon icon;
    icon.addPixmap(DrawEnvelope(TabColour(position), 16));
    icon.addPixmap(DrawEnvelope(TabColour(position), 32));
    cache.insert(position, icon);
    return icon;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(DrawEnvelope(QColor(0xf0, 0xe0, 0x90), size));
    // The installed icon, as the launcher shows it; the drawn one where it is not installed.
    return QIcon::fromTheme("org.quillmarsh.Quillmarsh", icon);
}

QIcon StatusIcon(int code) {
    if (code < 0 || code > kIconJunk || code == 8 || code == 16 || code == 17) return {};
    static QHash<int, QIcon> cache;
    auto found = cache.find(code);
    if (found != cache.end()) return *found;
    QIcon icon;
    icon.addPixmap(Draw(code, 16));
    icon.addPixmap(Draw(code, 32));
    cache.insert(code, icon);
    return icon;
}

} // namespace qm
