// The preview window's body box: the message text with its web and mail addresses made
// links that open only on a click, through the desktop. Nothing is ever fetched to show it.
#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace qm {

// The most links made in one body, and the longest word looked at for one.
constexpr int kMaxBodyLinks = 10000;
constexpr qsizetype kMaxLinkLength = 2048;

struct TBodyLink {
    qsizetype Start = 0, Length = 0;
    QString Href;
};

// The web and mail addresses in text: words beginning with http://, https://, ftp://, www.
// or mailto:, and plain mail addresses, without the brackets and punctuation around them.
// Linear in the text's length.
QList<TBodyLink> FindBodyLinks(const QString& text);

class TPreviewBody : public QTextBrowser {
    Q_OBJECT
public:
    explicit TPreviewBody(QWidget* parent = nullptr);

    // Shows text exactly, with its addresses made links.
    void ShowBody(const QString& text);
    // Shows text exactly, without links (the raw message).
    void ShowPlain(const QString& text);

    // Where a clicked link goes: the desktop's handler unless a test replaces it. Only
    // http, https, ftp and mailto links are handed over.
    std::function<bool(const QUrl&)> OpenUrl;

    // Nothing is loaded from anywhere: no remote or local images, no style sheets.
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void LinkOpened(const QUrl& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OpenLink(const QString& href);
    bool PressedOnLink_ = false;
};

} // namespace qm
