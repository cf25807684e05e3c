// The preview window's parts list: entries with the icon of their kind, the context menu,
// and Open, Save and Save All of a part.
#include "ui/uPartsList.h"

#include "core/uFiles.h"
#include "core/uUtf8.h"
#include "ui/uQtHost.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qm {
namespace {

constexpr int kIconSize = 16;
// Entries show at most this many characters of a name, their tips a longer part of it.
constexpr qsizetype kShownNameChars = 120;
constexpr qsizetype kTipNameChars = 1000;

// The icon of a part's kind from the desktop's icon theme; where the theme has none (no
// desktop session), one of the style's own that still tells the kinds apart.
QIcon KindIcon(TPartKind kind) {
    const char* name = "application-x-generic";
    QStyle::StandardPixmap fallback = QStyle::SP_FileIcon;
    switch (kind) {
    case TPartKind::Text:
        name = "text-x-generic";
        fallback = QStyle::SP_FileDialogContentsView;
        break;
    case TPartKind::WebPage:
        name = "text-html";
        fallback = QStyle::SP_DriveNetIcon;
        break;
    case TPartKind::Picture:
        name = "image-x-generic";
        fallback = QStyle::SP_DesktopIcon;
        break;
    case TPartKind::Archive:
        name = "package-x-generic";
        fallback = QStyle::SP_DirIcon;
        break;
    case TPartKind::Program:
        name = "application-x-executable";
        fallback = QStyle::SP_MessageBoxWarning;
        break;
    case TPartKind::Script:
        name = "text-x-script";
        fallback = QStyle::SP_MessageBoxWarning;
        break;
    case TPartKind::Message:
        name = "message-rfc822";
        fallback = QStyle::SP_FileDialogInfoView;
        break;
    case TPartKind::Sound:
        name = "audio-x-generic";
        fallback = QStyle::SP_MediaVolume;
        break;
    case TPartKind::Video:
        name = "video-x-generic";
        fallback = QStyle::SP_MediaPlay;
        break;
    case TPartKind::Other:
        break;
    }
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (!icon.isNull()) return icon;
    // Some of the style's icons come only small: centred on a full-size square, so that every
    // entry's name stays on the same line.
    const QPixmap small =
        QApplication::style()->standardIcon(fallback).pixmap(QSize(kIconSize, kIconSize));
    QPixmap square(kIconSize, kIconSize);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawPixmap((kIconSize - small.width()) / 2, (kIconSize - small.height()) / 2, small);
    painter.end();
    return QIcon(square);
}

// A name as an entry shows it: control characters as blanks, bidirectional controls as
// marks, and cut when very long.
QString ShownName(const std::string& name, qsizetype limit = kShownNameChars) {
    const std::string marked = MarkBidiControls(name);
    QString shown = QString::fromUtf8(marked.data(), static_cast<qsizetype>(marked.size()));
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    if (shown.size() > limit) shown = shown.left(limit) + QChar(0x2026);
    return shown;
}

QString SizeText(int64_t size) {
    return QLocale().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
}

// One line of the list: the icon and the name as usual, the size right-aligned after them in
// the colour of secondary text.
class TPartDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString size = index.data(TPartsList::SizeRole).toString();
        if (size.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The name gives way to the size; the selection covers the whole line.
        const int sizeWidth = option.fontMetrics.horizontalAdvance(size) + 2 * kGap;
        const QRect sizeRect(option.rect.right() - sizeWidth + 1, option.rect.top(), sizeWidth,
                             option.rect.height());
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) painter->fillRect(option.rect, option.palette.highlight());
        QStyleOptionViewItem nameOption = option;
        nameOption.rect.setRight(sizeRect.left() - 1);
        QStyledItemDelegate::paint(painter, nameOption, index);
        painter->save();
        QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (!selected) colour.setAlphaF(0.65f);
        painter->setPen(colour);
        painter->drawText(sizeRect.adjusted(0, 0, -kGap, 0), Qt::AlignVCenter | Qt::AlignRight,
                          size);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        hint.rwidth() +=
            option.fontMetrics.horizontalAdvance(index.data(TPartsList::SizeRole).toString()) +
            2 * kGap;
        return hint;
    }

private:
    static constexpr int kGap = 8;
};

bool IsWebPageName(const std::string& name) {
    const QString lower =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().toLower();
    return lower.endsWith(".htm") || lower.endsWith(".html");
}

} // namespace

TPartsList::TPartsList(TQtHost& host, QWidget* parent, std::string partBase)
    : QListWidget(parent), Host_(host), Files_(std::move(partBase)) {
    // A compact list: one line per part, its size at the right.
    setViewMode(QListView::ListMode);
    setIconSize(QSize(kIconSize, kIconSize));
    setMovement(QListView::Static);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegate(new TPartDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(tr("Message Parts"));

    actAttachmentOpen = new QAction(tr("&Open..."), this);
    actAttachmentSave = new QAction(tr("&Save..."), this);
    actAttachmentSaveAll = new QAction(tr("Save &All Attachments..."), this);
    actAttachmentOpen->setEnabled(false);
    actAttachmentSave->setEnabled(false);
    connect(actAttachmentOpen, &QAction::triggered, this, [this] { actAttachmentOpenExecute(); });
    connect(actAttachmentSave, &QAction::triggered, this, [this] { actAttachmentSaveExecute(); });
    connect(actAttachmentSaveAll, &QAction::triggered, this,
            [this] { actAttachmentSaveAllExecute(); });

    Menu_ = new QMenu(this);
    Menu_->addAction(actAttachmentOpen);
    Menu_->addAction(actAttachmentSave);
    Menu_->addSeparator();
    Menu_->addAction(actAttachmentSaveAll);
    Menu_->setDefaultAction(actAttachmentOpen);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Menu_->popup(viewport()->mapToGlobal(at)); });

    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        const bool selected = !selectedItems().isEmpty();
        actAttachmentOpen->setEnabled(selected);
        actAttachmentSave->setEnabled(selected);
    });
    // Double click opens; a single click never does, whatever the desktop's click setting.
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { actAttachmentOpenExecute(); });
}

void TPartsList::SetMessage(std::shared_ptr<const TParsedMessage> message) {
    clear();
    Message_ = std::move(message);
    std::array<QIcon, 10> icons; // one of each kind, however many parts there are
    for (const TMessagePart& part : Parts()) {
        const auto kind = static_cast<size_t>(part.Kind);
        QIcon& icon = icons.at(kind < icons.size() ? kind : 0);
        if (icon.isNull()) icon = KindIcon(part.Kind);
        auto* item = new QListWidgetItem(icon, ShownName(part.Name), this);
        const QString details =
            QString::fromStdString(part.ContentType.empty() ? "" : part.ContentType + ", ") +
            SizeText(part.Size);
        item->setData(SizeRole, SizeText(part.Size));
        item->setToolTip(ShownName(part.Name, kTipNameChars) + "\n" + details);
        item->setData(Qt::AccessibleTextRole, item->text());
        item->setData(Qt::AccessibleDescriptionRole, details);
    }
    actAttachmentOpen->setEnabled(false);
    actAttachmentSave->setEnabled(false);
}

const std::vector<TMessagePart>& TPartsList::Parts() const {
    static const std::vector<TMessagePart> kNone;
    return Message_ ? Message_->Content().Parts : kNone;
}

QSize TPartsList::sizeHint() const {
    constexpr int kRowsShown = 4;
    const int rows = std::clamp(count(), 1, kRowsShown);
    const int row = count() > 0 ? std::max(sizeHintForRow(0), 1)
                                : std::max(fontMetrics().height(), kIconSize) + 4;
    return {QListWidget::sizeHint().width(), rows * row + 2 * frameWidth() + 2};
}

int TPartsList::SelectedPart() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return -1;
    const int index = row(selected.front());
    return index >= 0 && static_cast<size_t>(index) < Parts().size() ? index : -1;
}

void TPartsList::ShowError(const std::string& text) {
    Host_.ShowError("Quillmarsh", text);
}

void TPartsList::actAttachmentOpenExecute() {
    const int index = SelectedPart();
    if (index < 0) return;
    const TMessagePart& part = Parts()[static_cast<size_t>(index)];
    const QString refusal = tr("Because of the Security Risk, Quillmarsh doesn't allow the "
                               "opening of Executable files.");
    if (!Message_) {
        ShowError(tr("Unknown Attachment Type.").toStdString());
        return;
    }
    if (part.Kind == TPartKind::Program || part.Kind == TPartKind::Script) {
        ShowError(refusal.toStdString());
        return;
    }
    const bool webPage = part.IsText && IsWebPageName(part.Name);
    if (part.IsText && !webPage) {
        try {
            const std::string text = Message_->Part(static_cast<size_t>(index));
            emit ShowText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        } catch (const std::exception& error) {
            ShowError(error.what());
        }
        return;
    }
    // By name and by content as well: nothing is written for a part the desktop would run.
    if (!JudgePartToOpen(part.Name, part.Head).MayOpen) {
        ShowError(refusal.toStdString());
        return;
    }

    std::string path;
    try {
        std::string bytes = Message_->Part(static_cast<size_t>(index));
        // The text is UTF-8 whatever charset the page declares; the mark tells the browser.
        if (webPage) bytes.insert(0, "\xEF\xBB\xBF");
        path = Files_.Write(part.Name, bytes);
    } catch (const std::exception&) {
        ShowError(tr("Unable to Copy file.").toStdString());
        return;
    }
    std::string error;
    if (!OpenWithDesktop(path, error))
        ShowError(tr("The desktop could not open the file.").toStdString() + "\n\n" + error);
}

void TPartsList::actAttachmentSaveExecute() {
    const int index = SelectedPart();
    if (index < 0) return;
    const TMessagePart& part = Parts()[static_cast<size_t>(index)];
    if (!Message_) {
        ShowError(tr("Unknown Attachment Type.").toStdString());
        return;
    }
    // The dialog asks before it overwrites; only the file the user chose is replaced.
    const std::string chosen =
        Host_.AskSaveFileName(this, tr("Save Attachment").toStdString(),
                              SafePartFileName(part.Name), {tr("All Files (*)")});
    if (chosen.empty()) return;
    try {
        // Written beside the chosen name and renamed over it: a failure leaves no half file.
        WriteFileAtomic(chosen, Message_->Part(static_cast<size_t>(index)), false);
    } catch (const std::exception&) {
        ShowError(tr("Failed to Save Attachment.").toStdString() + "\n\n" + chosen);
    }
}

void TPartsList::actAttachmentSaveAllExecute() {
    for (int index = 0; index < count(); ++index) {
        setCurrentRow(index);
        actAttachmentSaveExecute();
    }
}

void TPartsList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && SelectedPart() >= 0) {
        actAttachmentOpenExecute();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace qm
