// The Allow/Block page: two text boxes over the lists, save, cancel and the leave question.
#include "ui/uAllowBlockPage.h"

#include "filtering/uListPage.h"
#include "filtering/uLists.h"
#include "ui/uAccessible.h"
#include "ui/uQtHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

namespace qm {
namespace {

// The hint is shown under the Allow List title and is also the box's accessible description and
// its What's This text. Because tr() is given this exact text with its CR LF line ends, a
// translation must use the same text as its key.
const char* const kAllowHint = "When you receive mail from the following list of e-mail "
                               "addresses,\r\nthe messages won't be deleted by rules.";
const char* const kBlockHint =
    "Any mail received from the following e-mail addresses\r\nwill automatically be deleted.";

// The hints are written with CR LF line ends; a label breaks at LF alone.
QString HintText(const char* hint) {
    // Removing CR turns each CR LF into LF alone, so the label breaks once per line instead of
    // showing a stray character.
    return QObject::tr(hint).remove('\r');
}

// Joins the entries with LF and adds no final line end, so {"a@x", "b@y"} becomes "a@x\nb@y" and
// an empty list gives an empty box; BoxLines turns this text back into the same entries.
QString ListText(const std::vector<std::string>& entries) {
    QString text;
    for (const std::string& entry : entries) {
        if (!text.isEmpty()) text += '\n';
        text += QString::fromStdString(entry);
    }
    return text;
}

// One entry per line; the line end after the last entry makes no empty entry.
std::vector<std::string> BoxLines(const QPlainTextEdit* box) {
    QString text = box->toPlainText();
    // Only one final LF is chopped: "a\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an
    // empty entry, and empty lines between entries are kept as empty entries.
    if (text.endsWith('\n')) text.chop(1);
    std::vector<std::string> lines;
    // An empty box gives no entries here, whereas splitting an empty string would give one empty
    // entry.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

// A titled box: the bold title, the hint and the text box, one entry per line.
QWidget* ListPane(QWidget* parent, const QString& title, const QString& hint, QPlainTextEdit* box) {
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(title, pane);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setBuddy(box);
    auto* hintLabel = new QLabel(hint, pane);
    hintLabel->setWordWrap(true);
    // The box was created without a parent, so giving it the pane as parent places it in the
    // layout and makes the pane own it.
    box->setParent(pane);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With this, Tab moves the focus to the next control instead of typing a tab character into an
    // entry.
    box->setTabChangesFocus(true);
    Named(box, title)->setAccessibleDescription(hint);
    box->setWhatsThis(hint);
    layout->addWidget(caption);
    layout->addWidget(hintLabel);
    layout->addWidget(box, 1);
    return pane;
}

} // namespace

TAllowBlockPage::TAllowBlockPage(TEngine& engine, TQtHost& host, QWidget* parent)
    : QWidget(parent), Engine_(engine), Host_(host) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Allow/Block Lists"), this);
    QFont large = title->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.3);
    title->setFont(large);
    layout->addWidget(title);

    edWhiteList = new QPlainTextEdit;
    edBlackList = new QPlainTextEdit;
    Splitter_ =
        Named(new QSplitter(Qt::Vertical, this), tr("Allow List") + " / " + tr("Block List"));
    // With collapsing off, neither list can be dragged down to zero height and disappear from
    // view.
    Splitter_->setChildrenCollapsible(false);
    Splitter_->addWidget(ListPane(Splitter_, tr("Allow List"), HintText(kAllowHint), edWhiteList));
    Splitter_->addWidget(ListPane(Splitter_, tr("Block List"), HintText(kBlockHint), edBlackList));
    // The two lists share the height equally.
    Splitter_->setStretchFactor(0, 1);
    Splitter_->setStretchFactor(1, 1);
    layout->addWidget(Splitter_, 1);

    auto* buttons = new QHBoxLayout;
    btnSaveLists = Named(new QPushButton(tr("Save Lists"), this), tr("Save Lists"));
    btnSaveLists->setDefault(true);
    btnCancelLists = Named(new QPushButton(tr("Cancel"), this), tr("Cancel"));
    // There is no help file, nor address book import, in this program yet: the buttons
    // keep their places and say so.
    auto* btnHelp = Named(new QPushButton(tr("&Help"), this), tr("&Help"));
    btnHelp->setEnabled(false);
    auto* btnImport =
        Named(new QPushButton(tr("Import Address Book"), this), tr("Import Address Book"));
    btnImport->setEnabled(false);
    auto* btnQuickHelp = Named(new QToolButton(this), tr("Quick help"));
    btnQuickHelp->setIcon(style()->standardIcon(QStyle::SP_TitleBarContextHelpButton));
    btnQuickHelp->setToolTip(tr("Quick help: click a list to learn what it does"));
    buttons->addWidget(btnQuickHelp);
    buttons->addWidget(btnImport);
    buttons->addStretch(1);
    buttons->addWidget(btnSaveLists);
    buttons->addWidget(btnCancelLists);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons);

    connect(btnSaveLists, &QPushButton::clicked, this, &TAllowBlockPage::SaveLists);
    connect(btnCancelLists, &QPushButton::clicked, this, &TAllowBlockPage::CancelLists);
    // In What's This mode, the next click on a list box shows the hint set by ListPane.
    connect(btnQuickHelp, &QToolButton::clicked, this, [] { QWhatsThis::enterWhatsThisMode(); });
    for (QPlainTextEdit* box : {edWhiteList, edBlackList}) {
        connect(box, &QPlainTextEdit::textChanged, this, &TAllowBlockPage::ListEdited);
        // The filter lets the page see each box lose focus, which is when that box's lines are
        // written into its list.
        box->installEventFilter(this);
    }
    // Fills the boxes from the engine's lists, clears the changed flag and disables Save and
    // Cancel.
    ShowLists();
}

// The flag belongs to the engine's lists, not to the page, so a change recorded anywhere on those
// lists counts here too.
bool TAllowBlockPage::Changed() const {
    return Engine_.Filter.Lists.ListsChanged;
}

// Undoes the constructor's hookups: edits and focus changes in the boxes no longer reach the page.
void TAllowBlockPage::Detach() {
    for (QPlainTextEdit* box : {edWhiteList, edBlackList}) {
        box->removeEventFilter(this);
        box->disconnect(this);
    }
}

void TAllowBlockPage::ShowLists() {
    // setPlainText emits textChanged, so Filling_ makes ListEdited ignore text loaded by the
    // program; the flag is then cleared so the loaded lists count as unchanged.
    Filling_ = true;
    edWhiteList->setPlainText(ListText(Engine_.Filter.Lists.AllowList));
    edBlackList->setPlainText(ListText(Engine_.Filter.Lists.BlockList));
    Filling_ = false;
    Engine_.Filter.Lists.ListsChanged = false;
    EnableButtons(false);
}

void TAllowBlockPage::ListEdited() {
    if (Filling_) return;
    Engine_.Filter.Lists.ListsChanged = true;
    EnableButtons(true);
}

void TAllowBlockPage::EnableButtons(bool changed) {
    btnSaveLists->setEnabled(changed);
    btnCancelLists->setEnabled(changed);
}

bool TAllowBlockPage::eventFilter(QObject* watched, QEvent* event) {
    // The base call does not consume the event, so the box still handles losing focus as usual.
    if (event->type() == QEvent::FocusOut && Changed()) {
        if (watched == edWhiteList) ApplyBox(false);
        if (watched == edBlackList) ApplyBox(true);
    }
    return QWidget::eventFilter(watched, event);
}

void TAllowBlockPage::ApplyBox(bool block) {
    try {
        // block selects the Block List box when true and the Allow List box otherwise.
        ReplaceList(Engine_.Filter, block, BoxLines(block ? edBlackList : edWhiteList));
    } catch (const EBusy&) {
        // Not now: the lines stay in the box and the change flag stays set.
    }
}

bool TAllowBlockPage::SaveLists() {
    try {
        // Both boxes are saved together. When this throws, the message is shown, the buttons stay
        // enabled and the boxes keep their text.
        SavePageLists(Engine_.Filter, BoxLines(edWhiteList), BoxLines(edBlackList));
    } catch (const std::exception& error) {
        ShowFailure(error);
        return false;
    }
    EnableButtons(false);
    return true;
}

bool TAllowBlockPage::CancelLists() {
    try {
        ReloadLists(Engine_.Filter);
    } catch (const std::exception& error) {
        ShowFailure(error);
        return false;
    }
    // Refills the boxes from the reloaded lists, which also clears the changed flag.
    ShowLists();
    return true;
}

bool TAllowBlockPage::Leave() {
    // The question offers only save or discard, so there is no answer for staying on the page. The
    // result is false only when the save or the reload throws.
    if (!Changed()) return true;
    // These two texts stay in English, as the question has always been asked.
    if (Host_.AskQuestion("Lists Changed", "Lists have been changed. Save?")) return SaveLists();
    return CancelLists();
}

void TAllowBlockPage::ShowFailure(const std::exception& error) {
    // The exception's what() text becomes the message, shown under the program's title.
    Host_.ShowError("Quillmarsh", error.what());
}

} // namespace qm
