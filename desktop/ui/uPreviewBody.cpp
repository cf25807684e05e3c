// The body box: plain text with links made from its addresses; nothing fetched.
#include "ui/uPreviewBody.h"

#include "shell/uMailClient.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace qm {
namespace {

bool StartsWith(QStringView word, const char* prefix) {
    return word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Non-ASCII letters and digits are allowed on either side of the '@'. The local part also accepts
// '_', '+', '%' and an apostrophe, which the domain does not.
bool IsMailChar(QChar c, bool domain) {
    if (c.unicode() >= 0x80) return c.isLetterOrNumber(); // international names
    if (c.isLetterOrNumber() || c == '-' || c == '.') return true;
    return !domain && (c == '_' || c == '+' || c == '%' || c == '\'');
}

// local@domain.tld with at least one dot in the domain, neither end a dot.
bool IsMailAddress(QStringView word) {
    const qsizetype at = word.indexOf('@');
    if (at <= 0 || at != word.lastIndexOf('@')) return false;
    const QStringView local = word.left(at), domain = word.mid(at + 1);
    // The domain needs at least three characters and an inner dot, so "x.y" passes while ".com"
    // and "mail." fail.
    if (domain.size() < 3 || !domain.contains('.') || domain.startsWith('.') ||
        domain.endsWith('.'))
        return false;
    for (QChar c : local)
        if (!IsMailChar(c, false)) return false;
    for (QChar c : domain)
        if (!IsMailChar(c, true)) return false;
    return true;
}

// The link a word (brackets and punctuation removed) stands for; empty when none.
QString HrefOf(QStringView word) {
    if (StartsWith(word, "http://") || StartsWith(word, "https://") || StartsWith(word, "ftp://"))
        return word.size() > 8 ? word.toString() : QString();
    if (StartsWith(word, "mailto:")) return word.size() > 7 ? word.toString() : QString();
    if (StartsWith(word, "www.")) return word.size() > 4 ? "http://" + word.toString() : QString();
    if (IsMailAddress(word)) return "mailto:" + word.toString();
    return {};
}

bool IsOpening(QChar c) {
    return c == '<' || c == '(' || c == '[' || c == '"' || c == '\'';
}
bool IsClosing(QChar c) {
    return c == '>' || c == ')' || c == ']' || c == '"' || c == '\'' || c == '.' || c == ',' ||
           c == ';' || c == ':' || c == '!' || c == '?';
}

// Only these four schemes are ever opened; OpenLink drops any other scheme without a signal.
bool SchemeAllowed(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

// The text as the document holds it: every line end one '\n', so that positions in the text
// are positions in the document.
QString DocumentText(const QString& text) {
    // "\r\n" is replaced before any lone '\r', so a CRLF becomes one '\n' rather than two. This
    // keeps the link offsets aligned with document positions.
    if (!text.contains('\r')) return text;
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace('\r', '\n');
    return lines;
}

} // namespace

QList<TBodyLink> FindBodyLinks(const QString& text) {
    QList<TBodyLink> links;
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Scanning stops once kMaxBodyLinks links are found; the rest of the text is left plain.
    while (i < size && links.size() < kMaxBodyLinks) {
        while (i < size && text[i].isSpace())
            ++i;
        qsizetype end = i;
        while (end < size && !text[end].isSpace())
            ++end;
        qsizetype start = i, stop = end;
        // The index moves past the word before any check, so each continue still advances the
        // scan.
        i = end;
        // Overlong words are skipped whole, before their brackets are trimmed.
        if (stop - start > kMaxLinkLength) continue;
        while (start < stop && IsOpening(text[start]))
            ++start;
        while (stop > start && IsClosing(text[stop - 1]))
            --stop;
        // Fewer than four characters left after trimming cannot form a link.
        if (stop - start < 4) continue;
        const QString href = HrefOf(QStringView(text).mid(start, stop - start));
        if (!href.isEmpty()) links.append({start, stop - start, href});
    }
    return links;
}

TPreviewBody::TPreviewBody(QWidget* parent) : QTextBrowser(parent) {
    // The browser itself never navigates; every activation goes through OpenLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // OpenUrl is a replaceable member, and by default it hands the URL to the desktop's handler.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Keyboard activation of a link (Tab to it, Enter); the mouse is handled at its press.
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { OpenLink(url.toString()); });
}

void TPreviewBody::ShowBody(const QString& shown) {
    const QString text = DocumentText(shown);
    // Undo is off while the text and link formats are set, so they do not become undoable steps.
    setUndoRedoEnabled(false);
    setPlainText(text);
    const QList<TBodyLink> links = FindBodyLinks(text);
    if (!links.isEmpty()) {
        QTextCursor cursor(document());
        // One edit: the document is laid out once, not once for every link.
        cursor.beginEditBlock();
        const QColor linkColour = palette().color(QPalette::Link);
        for (const TBodyLink& link : links) {
            cursor.setPosition(static_cast<int>(link.Start));
            cursor.setPosition(static_cast<int>(link.Start + link.Length), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setAnchor(true);
            format.setAnchorHref(link.Href);
            format.setForeground(linkColour);
            format.setFontUnderline(true);
            // Merging keeps the plain text's font and only adds the anchor, colour and underline.
            cursor.mergeCharFormat(format);
        }
        cursor.endEditBlock();
    }
    setUndoRedoEnabled(true);
}

void TPreviewBody::ShowPlain(const QString& text) {
    setUndoRedoEnabled(false);
    setPlainText(DocumentText(text));
    setUndoRedoEnabled(true);
}

// Returning nothing means no image or other resource the text refers to is ever loaded.
QVariant TPreviewBody::loadResource(int, const QUrl&) {
    return {};
}

void TPreviewBody::OpenLink(const QString& href) {
    QUrl url(href);
    if (!url.isValid() || !SchemeAllowed(url)) return;
    if (url.scheme().toLower() == "mailto") {
        const QByteArray link = url.toEncoded();
        // A mailto link is rewritten through SafeMailtoLink before it is signalled or opened.
        const std::string safe = SafeMailtoLink(std::string_view(link.constData(), link.size()));
        url = QUrl::fromEncoded(QByteArray(safe.data(), static_cast<qsizetype>(safe.size())));
    }
    // LinkOpened is emitted even when OpenUrl is empty.
    emit LinkOpened(url);
    if (OpenUrl) OpenUrl(url);
}

void TPreviewBody::mousePressEvent(QMouseEvent* event) {
    // Only a left press on an anchor opens a link; any other press keeps the normal selection
    // behaviour.
    if (event->button() == Qt::LeftButton) {
        const QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            // The press opens the link; its release must not start a selection or open it again.
            PressedOnLink_ = true;
            event->accept();
            OpenLink(href);
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void TPreviewBody::mouseReleaseEvent(QMouseEvent* event) {
    // The release is swallowed only after a press that opened a link, and the flag is cleared for
    // the next press.
    if (PressedOnLink_ && event->button() == Qt::LeftButton) {
        PressedOnLink_ = false;
        event->accept();
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
}

} // namespace qm
