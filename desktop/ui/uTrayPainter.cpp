// Tray pictures: envelopes with a dark outline (readable on light and dark panels), the
// lightning bolt, the star frames and the count icon. Coordinates are in 16-pixel units and
// scaled to the size asked for.
#include "ui/uTrayPainter.h"

#include "core/uColors.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace qm {
namespace {

const QColor kOutline(0x20, 0x20, 0x20);

class TCanvas {
public:
    explicit TCanvas(int size) : Image(size, size, QImage::Format_ARGB32_Premultiplied) {
        Image.fill(Qt::transparent);
        Painter.begin(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.scale(size / 16.0, size / 16.0);
    }
    QImage Finish() {
        Painter.end();
        return Image;
    }
    QImage Image;
    QPainter Painter;
};

void Envelope(QPainter& painter, const QColor& fill) {
    painter.setPen(QPen(kOutline, 1.0));
    painter.setBrush(fill);
    const QRectF body(1.5, 3.5, 13, 9); // edges on pixel middles: crisp at 16 px
    painter.drawRect(body);
    painter.drawPolyline(QPolygonF({body.topLeft(), QPointF(8, 9), body.topRight()}));
}

// A round badge in the lower right corner, over the envelope.
void Badge(QPainter& painter, const QColor& fill) {
    painter.setPen(QPen(kOutline, 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(11.5, 11.5), 4, 4);
}

void ErrorMark(QPainter& painter) {
    Badge(painter, QColor(0xd0, 0x20, 0x20));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11.5, 9.3), QPointF(11.5, 11.8));
    painter.drawPoint(QPointF(11.5, 13.8));
}

void OffMark(QPainter& painter) {
    Badge(painter, QColor(0xd0, 0x20, 0x20));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(9.5, 11.5), QPointF(13.5, 11.5));
}

void DeleteMark(QPainter& painter) {
    // A red cross with a dark rim, so that it reads on the envelope and on the panel.
    for (const auto& [colour, width] :
         {std::pair{kOutline, 3.6}, std::pair{QColor(0xe0, 0x20, 0x20), 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8.5, 8.5), QPointF(14, 14));
        painter.drawLine(QPointF(14, 8.5), QPointF(8.5, 14));
    }
}

void Bolt(QPainter& painter) {
    painter.setPen(
        QPen(QColor(0x40, 0x28, 0x00), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(QColor(0xff, 0xcc, 0x00));
    painter.drawPolygon(
        QPolygonF({{9.5, 0.5}, {3, 9}, {7.5, 9}, {5.5, 15.5}, {13, 6.5}, {8.5, 6.5}, {11, 0.5}}));
}

// A five-pointed star in gray levels: the tint turns level 255 into the account's colour and
// the darker rim into a dark shade of it. The frames grow the star, so that it pulses.
QImage StarFrame(int frame, int size) {
    TCanvas canvas(size);
    QPolygonF star;
    const double outer = 5.0 + 1.25 * frame;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : outer * 0.45;
        const double angle = (i * 36.0 - 90.0) * std::numbers::pi / 180.0;
        star << QPointF(8 + radius * std::cos(angle), 8.5 + radius * std::sin(angle));
    }
    canvas.Painter.setPen(QPen(QColor(70, 70, 70), 1.0));
    canvas.Painter.setBrush(QColor(255, 255, 255));
    canvas.Painter.drawPolygon(star);
    return canvas.Finish();
}

// Each pixel that is not transparent becomes the tint at the pixel's red level.
void Tint(QImage& image, uint32_t tint) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0) continue;
            const QColor colour = ToQColor(TintColor(tint, qRed(line[x])));
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(), alpha);
        }
    }
}

QImage SetIcon(TTrayIcon icon, int size) {
    TCanvas canvas(size);
    QPainter& painter = canvas.Painter;
    const QColor pale(0xf0, 0xe0, 0x90);
    switch (icon) {
    case TTrayIcon::Normal:
        Envelope(painter, pale);
        break;
    case TTrayIcon::NewMail:
        Envelope(painter, QColor(0xff, 0xff, 0xff));
        break;
    case TTrayIcon::AutoCheckOff:
        Envelope(painter, QColor(0xb8, 0xb8, 0xb8));
        OffMark(painter);
        break;
    case TTrayIcon::Error:
        Envelope(painter, pale);
        ErrorMark(painter);
        break;
    case TTrayIcon::Checking:
        Bolt(painter);
        break;
    case TTrayIcon::Deleting:
        Envelope(painter, pale);
        DeleteMark(painter);
        break;
    case TTrayIcon::Star1:
    case TTrayIcon::Star2:
    case TTrayIcon::Star3:
        painter.end();
        return StarFrame(static_cast<int>(icon) - static_cast<int>(TTrayIcon::Star1), size);
    case TTrayIcon::Unviewed:
        Envelope(painter, QColor(0x30, 0xb0, 0x40));
        break;
    }
    return canvas.Finish();
}

QImage CountIcon(const TCountIcon& count, int size) {
    const double unit = size / 16.0;
    QImage image = SetIcon(static_cast<TTrayIcon>(TCountIcon::kBaseIcon), size);
    QPainter painter(&image);
    const QColor fill = ToQColor(count.Color);
    const QRectF box(count.Left * unit, count.Top * unit, (count.Right - count.Left) * unit,
                     (count.Bottom - count.Top) * unit);
    // A rim a shade off the fill keeps the shape apart from a panel of the same colour.
    const auto mix = [&fill](const QColor& with, float part) {
        return QColor::fromRgbF(fill.redF() + (with.redF() - fill.redF()) * part,
                                fill.greenF() + (with.greenF() - fill.greenF()) * part,
                                fill.blueF() + (with.blueF() - fill.blueF()) * part);
    };
    const QColor rim = IsDarkColor(count.Color) ? mix(Qt::white, 0.35f) : mix(Qt::black, 0.4f);
    const QRectF inner = box.adjusted(unit, unit, -unit, -unit);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [area, colour] : {std::pair{box, rim}, std::pair{inner, fill}}) {
        painter.setBrush(colour);
        if (count.Shape == TCountShape::Ellipse)
            painter.drawEllipse(area);
        else
            painter.fillRect(area, colour); // whole pixels: crisp edges
    }
    QFont font(QString::fromStdString(count.FontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(count.FontBold);
    // 7 points at the 96 dots per inch the 16-pixel picture was made for: 9 pixels. Fonts
    // wider than the one it was made for get smaller until the count fits in its shape.
    const QString text = QString::fromStdString(count.Text);
    const double room = (count.Right - count.Left - 1) * unit;
    int pixels = std::max(1, static_cast<int>(std::lround(count.FontPoints * 96.0 / 72.0 * unit)));
    const int nominal = pixels;
    font.setPixelSize(pixels);
    while (QFontMetricsF(font).horizontalAdvance(text) > room && pixels > 6 * unit)
        font.setPixelSize(--pixels);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const double left = TCountIcon::TextLeft(static_cast<int>(width / unit)) * unit;
    painter.setPen(ToQColor(count.TextColor));
    // A smaller font keeps the digits' middle where the full size would have it.
    const double top = count.TextTop * unit + (nominal - pixels) / 2.0;
    painter.drawText(QPointF(left, top + metrics.ascent()), text);
    painter.end();
    return image;
}

} // namespace

QColor ToQColor(uint32_t color) {
    const TRgb rgb = ColorToRgb(color);
    return QColor(rgb.Red, rgb.Green, rgb.Blue);
}

QImage DrawTrayImage(const TTrayImage& image, int size) {
    switch (image.Kind) {
    case TTrayImage::TKind::SetIcon:
        return SetIcon(image.Icon, size);
    case TTrayImage::TKind::Count:
        return CountIcon(image.Count, size);
    case TTrayImage::TKind::Star: {
        QImage result = SetIcon(TTrayIcon::Normal, size);
        QImage frame = SetIcon(image.Icon, size);
        Tint(frame, image.Tint);
        QPainter painter(&result);
        painter.drawImage(0, 0, frame);
        painter.end();
        return result;
    }
    }
    return SetIcon(TTrayIcon::Normal, size);
}

QIcon TrayImageIcon(const TTrayImage& image) {
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(QPixmap::fromImage(DrawTrayImage(image, size)));
    return icon;
}

} // namespace qm
