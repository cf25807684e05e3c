// Printing a previewed message, laid out for a 600 dpi printer and scaled to the one used.
#include "ui/uMessagePrint.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace qm {

bool PrintMessage(QPrinter& printer, const TPrintedMessage& message) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // Laid out in pixels of a 600 dpi printer, scaled to this one.
    const double scale = printer.resolution() / 600.0;
    const auto px = [scale](int value) { return static_cast<int>(value * scale + 0.5); };
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int left = px(100), top = px(100);
    const int lineWidth = std::max(1, page.width() - 2 * left);
    const int bottom = page.height() - top;

    QFont regular("Courier New", 11);
    regular.setStyleHint(QFont::TypeWriter);
    QFont bold = regular;
    bold.setBold(true);
    const QFontMetrics regularMetrics(regular, &printer), boldMetrics(bold, &printer);
    int y = top;
    for (const auto& [captionText, text] : message.HeaderLines) {
        const QString caption = captionText + ":  ";
        painter.setFont(bold);
        painter.drawText(left, y + boldMetrics.ascent(), caption);
        painter.setFont(regular);
        painter.drawText(left + boldMetrics.horizontalAdvance(caption), y + regularMetrics.ascent(),
                         text);
        y += std::max(boldMetrics.height(), regularMetrics.height());
    }
    painter.fillRect(QRect(left, y + px(15), lineWidth, px(5)), Qt::black);
    y += px(45);

    // The body in 9 point; long lines wrap, and what passes the page's foot goes on to the
    // next page.
    QFont body("Courier New", 9);
    body.setStyleHint(QFont::TypeWriter);
    painter.setFont(body);
    const QStringList lines = message.Body.split('\n');
    for (const QString& text : lines) {
        QTextLayout layout(text, body, &printer);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(lineWidth);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            const int height = std::max(1, static_cast<int>(line.height() + 0.5));
            if (y + height > bottom && y > top) {
                printer.newPage();
                y = top;
            }
            line.draw(&painter, QPointF(left, y - line.y()));
            y += height;
        }
    }
    painter.end();
    return true;
}

} // namespace qm
