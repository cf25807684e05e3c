// The preview window's settings between the options file and its widgets.
#include "ui/uPreviewWindowSettings.h"

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QPalette>
#include <QRect>
#include <QTextEdit>

namespace qm {
namespace {

QString FromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Colours are stored as $00BBGGRR.
QColor ColourOf(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
uint32_t ValueOf(const QColor& colour) {
    return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

} // namespace

void TPreviewWindowSettings::Apply(const std::string& optionsFile, QMainWindow& window,
                                   QTextEdit& body, const QRect& area,
                                   const std::vector<TScreenPoint>& others) {
    Settings_ = LoadPreviewSettings(optionsFile);
    body.setReadOnly(Settings_.ReadOnly);
    window.resize(Settings_.Width, Settings_.Height);

    // Placed where no other preview window of this program stands.
    const TScreenPoint place =
        PlacePreviewWindow(Settings_, Settings_.Width, Settings_.Height,
                           {area.left(), area.top(), area.width(), area.height()}, others);
    window.move(place.Left, place.Top);
    if (Settings_.Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);

    // The system's fixed font stands in for a family that is not installed.
    QFont font(FromStd(Settings_.FontName), Settings_.FontSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(Settings_.Bold);
    font.setItalic(Settings_.Italic);
    font.setUnderline(Settings_.Underline);
    font.setStrikeOut(Settings_.StrikeOut);
    body.setFont(font);
    if (Settings_.FontColor) {
        QPalette palette = body.palette();
        palette.setColor(QPalette::Text, ColourOf(*Settings_.FontColor));
        body.setPalette(palette);
    }
}

void TPreviewWindowSettings::Save(const std::string& optionsFile, const QMainWindow& window,
                                  const QTextEdit& body, int tab) const {
    TPreviewSettings s = Settings_;
    s.ReadOnly = body.isReadOnly();
    s.Maximized = window.isMaximized();
    // A maximised window keeps the place stored before, as it keeps the size.
    if (!s.Maximized) {
        s.Left = window.x();
        s.Top = window.y();
    }
    if (!s.Maximized) {
        s.Width = window.width();
        s.Height = window.height();
    }
    const QFont font = body.font();
    s.FontName = font.family().toStdString();
    if (font.pointSize() > 0) s.FontSize = font.pointSize();
    s.Bold = font.bold();
    s.Italic = font.italic();
    s.Underline = font.underline();
    s.StrikeOut = font.strikeOut();
    s.FontColor = ValueOf(body.palette().color(QPalette::Text));
    s.Tab = tab;
    SavePreviewSettings(optionsFile, s, !s.Maximized);
}

} // namespace qm
