// The preview window: header lines, body and raw views, parts list, progress panel, and the
// commands Save, Print, Reply and Delete.
#include "ui/uPreview.h"

#include "core/uFiles.h"
#include "core/uUtf8.h"
#include "review/uPreview.h"
#include "review/uPreviewText.h"
#include "shell/uMailClient.h"
#include "ui/uAccessible.h"
#include "ui/uCommandIcons.h"
#include "ui/uHeaderField.h"
#include "ui/uMailHandOver.h"
#include "ui/uMain.h"
#include "ui/uMessagePrint.h"
#include "ui/uPartsList.h"
#include "ui/uPreviewBody.h"
#include "ui/uPreviewWindowSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {
namespace {

// Every caption label gets this fixed width, so the header fields start in one column.
constexpr int kCaptionWidth = 65;
// Indexed by THeaderLine. The entries are marked for translation here and translated with tr where
// they are used, in the qm::TfrmPreview context. Their order must match THeaderLine and the values
// array in ShowMessage.
const char* const kLineCaptions[TfrmPreview::LineCount] = {
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "From"),
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "To"),
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "CC"),
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "Date"),
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "Subject"),
    QT_TRANSLATE_NOOP("qm::TfrmPreview", "X-Mailer")};

// Taken as UTF-8 with an explicit length, so the text is not cut at an embedded null byte.
QString FromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The object name, for example "actSave", identifies the action as well as its caption.
QAction* MakeAction(QWidget* owner, const QString& caption, const char* name) {
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    return action;
}

} // namespace

// The build steps depend on one another. BuildProgressPanel needs the central widget and body box
// from BuildCentre, BuildEditMenu needs the body box, and LoadSettings needs the toolbar, its
// actions and the Read Only action. UpdateCommands comes last to set the commands from the state
// flags.
TfrmPreview::TfrmPreview(TfrmPopMain& main) : QMainWindow(&main, Qt::Window), Main_(main) {
    // A window of its own that goes with the main window, which owns the engine it uses.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("frmPreview");
    setWindowTitle(tr("Preview Message - Quillmarsh"));
    setMinimumSize(kPreviewMinWidth, kPreviewMinHeight);
    resize(kPreviewDesignWidth, kPreviewDesignHeight);
    BuildToolbar();
    BuildCentre();
    BuildProgressPanel();
    BuildEditMenu();
    BuildShortcuts();
    LoadSettings();
    UpdateCommands();
}

TfrmPreview::~TfrmPreview() = default;

void TfrmPreview::BuildToolbar() {
    actSave = MakeAction(this, tr("&Save"), "actSave");
    actPrint = MakeAction(this, tr("&Print"), "actPrint");
    actReply = MakeAction(this, tr("&Reply"), "actReply");
    actDelete = MakeAction(this, tr("&Delete"), "actDelete");
    actSave->setIcon(CommandIcon(TCommandIcon::Save));
    actPrint->setIcon(CommandIcon(TCommandIcon::Print));
    actReply->setIcon(CommandIcon(TCommandIcon::Reply));
    actDelete->setIcon(CommandIcon(TCommandIcon::Delete));
    connect(actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
    connect(actPrint, &QAction::triggered, this, [this] { actPrintExecute(); });
    connect(actReply, &QAction::triggered, this, [this] { actReplyExecute(); });
    connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });

    ToolBar_ = new QToolBar(tr("Preview"), this);
    ToolBar_->setObjectName("PreviewToolBar");
    ToolBar_->setAccessibleName(tr("Preview"));
    ToolBar_->setMovable(false);
    ToolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar_->setIconSize(QSize(16, 16));
    // Each tool button gets an accessible name made from its action's text.
    for (QAction* action : {actSave, actPrint, actReply, actDelete}) {
        ToolBar_->addAction(action);
        if (QWidget* button = ToolBar_->widgetForAction(action))
            button->setAccessibleName(AccessibleName(action->text()));
    }
    addToolBar(ToolBar_);
    // A right click on the toolbar opens a one-entry menu on the stack; exec blocks until the menu
    // closes.
    ToolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ToolBar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        connect(menu.addAction(tr("&Customize...")), &QAction::triggered, this,
                [this] { actCustomizeExecute(); });
        menu.exec(ToolBar_->mapToGlobal(at));
    });
}

void TfrmPreview::BuildCentre() {
    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* lines = new QGridLayout;
    lines->setHorizontalSpacing(4);
    lines->setVerticalSpacing(0);
    QFont bold = font();
    bold.setBold(true);
    // One grid row per header line: a bold caption that is the field's buddy, then the field.
    // Captions_ and Fields_ are both indexed by THeaderLine.
    for (int line = 0; line < LineCount; ++line) {
        const QString caption = tr(kLineCaptions[line]);
        auto* label = new QLabel(caption, centre);
        label->setFont(bold);
        label->setFixedWidth(kCaptionWidth);
        auto* field = new THeaderField(centre);
        field->setAccessibleName(caption);
        label->setBuddy(field);
        lines->addWidget(label, line, 0);
        lines->addWidget(field, line, 1);
        Captions_[line] = label;
        Fields_[line] = field;
    }
    layout->addLayout(lines);
    // CC and X-Mailer stay hidden until ShowMessage finds them filled.
    for (THeaderLine line : {CcLine, XMailerLine}) {
        Captions_[line]->hide();
        Fields_[line]->hide();
    }

    Splitter_ = new QSplitter(Qt::Vertical, centre);
    // Neither the body nor the parts list can be dragged down to zero height.
    Splitter_->setChildrenCollapsible(false);
    reMessage = new TPreviewBody(Splitter_);
    reMessage->setAccessibleName(tr("Message"));
    lvMessageParts = new TPartsList(Main_.Host(), Splitter_);
    lvMessageParts->setAccessibleName(tr("Message Parts"));
    Splitter_->addWidget(reMessage);
    Splitter_->addWidget(lvMessageParts);
    // The body takes what the parts list, a few lines high, leaves.
    Splitter_->setStretchFactor(0, 1);
    Splitter_->setStretchFactor(1, 0);
    // The list is shown again only on the Body tab, and only when the message has parts.
    lvMessageParts->hide();
    // Opening a text part in the list replaces what the body box shows with that part's text.
    connect(lvMessageParts, &TPartsList::ShowText, this,
            [this](const QString& text) { reMessage->ShowBody(text); });
    layout->addWidget(Splitter_, 1);

    tsMessageParts = new QTabBar(centre);
    tsMessageParts->addTab(tr("Body"));
    tsMessageParts->addTab(tr("Raw Message"));
    tsMessageParts->setAccessibleName(tr("View"));
    // The tabs sit below the splitter. Index 0 is Body and 1 is Raw Message; tsMessagePartsChange
    // and SwitchTab depend on these two indices.
    tsMessageParts->setShape(QTabBar::RoundedSouth);
    tsMessageParts->setDrawBase(false);
    connect(tsMessageParts, &QTabBar::currentChanged, this,
            [this](int index) { tsMessagePartsChange(index); });
    layout->addWidget(tsMessageParts);

    btnOK = Named(new QPushButton(tr("OK"), centre), tr("OK"));
    btnOK->setDefault(true);
    // OK closes the window; closeEvent refuses while OK is disabled during a download.
    connect(btnOK, &QPushButton::clicked, this, [this] { close(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setCentralWidget(centre);
}

void TfrmPreview::BuildProgressPanel() {
    // Over the body box but not its child, so that it keeps the window's font, not the body's.
    ProgressPanel_ = new QFrame(centralWidget());
    // Gives the frame's own interface to ProgressPanel_ for the setup below.
    auto* frame = static_cast<QFrame*>(ProgressPanel_);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Window);
    frame->setAccessibleName(tr("Download"));
    auto* layout = new QGridLayout(frame);
    ProgressLabel_ = new QLabel(tr("Downloading..."), frame);
    ProgressBar_ = new QProgressBar(frame);
    ProgressBar_->setAccessibleName(tr("Downloading"));
    ProgressBar_->setTextVisible(false);
    ProgressBar_->setMinimumWidth(220);
    btnStop = Named(new QPushButton(tr("Stop"), frame), tr("Stop"));
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    layout->addWidget(ProgressLabel_, 0, 0, 1, 2);
    layout->addWidget(ProgressBar_, 1, 0);
    layout->addWidget(btnStop, 1, 1);
    // The panel stays hidden until BeginDownload. The filter on the body box recentres it whenever
    // the box moves or is resized.
    frame->hide();
    reMessage->installEventFilter(this);
}

void TfrmPreview::BuildEditMenu() {
    EditMenu_ = new QMenu(this);
    EditMenu_->setAccessibleName(tr("Edit"));
    // slot is either a QTextEdit member or a lambda. The action is returned so that aboutToShow
    // can enable or disable it.
    auto add = [this](const QString& caption, const QKeySequence& keys, auto slot) {
        QAction* action = EditMenu_->addAction(caption);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, reMessage, slot);
        return action;
    };
    QAction* undo = add(tr("&Undo"), QKeySequence::Undo, &QTextEdit::undo);
    EditMenu_->addSeparator();
    QAction* cut = add(tr("Cu&t"), QKeySequence::Cut, &QTextEdit::cut);
    QAction* copy = add(tr("&Copy"), QKeySequence::Copy, &QTextEdit::copy);
    QAction* paste = add(tr("&Paste"), QKeySequence::Paste, &QTextEdit::paste);
    // Delete removes the selection through the text cursor.
    QAction* erase = add(tr("&Delete"), QKeySequence::Delete,
                         [this] { reMessage->textCursor().removeSelectedText(); });
    EditMenu_->addSeparator();
    add(tr("Select &All"), QKeySequence::SelectAll, &QTextEdit::selectAll);
    EditMenu_->addSeparator();
    // The check mark drives setReadOnly; aboutToShow sets the mark back from the box's state.
    actEditReadOnly = EditMenu_->addAction(tr("Read Only"));
    actEditReadOnly->setCheckable(true);
    connect(actEditReadOnly, &QAction::toggled, reMessage, &QTextEdit::setReadOnly);
    connect(EditMenu_->addAction(tr("Select &Font...")), &QAction::triggered, this, [this] {
        bool chosen = false;
        // The new font is applied only when the dialog is accepted.
        const QFont font = QFontDialog::getFont(&chosen, reMessage->font(), this);
        if (chosen) reMessage->setFont(font);
    });
    // The commands that change the text only while it may be edited; nothing is written
    // back to the message.
    connect(EditMenu_, &QMenu::aboutToShow, this, [=, this] {
        const bool editable = !reMessage->isReadOnly();
        const bool selected = reMessage->textCursor().hasSelection();
        undo->setEnabled(editable && reMessage->document()->isUndoAvailable());
        cut->setEnabled(editable && selected);
        copy->setEnabled(selected);
        paste->setEnabled(editable && reMessage->canPaste());
        erase->setEnabled(editable && selected);
        actEditReadOnly->setChecked(reMessage->isReadOnly());
    });
    reMessage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(reMessage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { EditMenu_->popup(reMessage->mapToGlobal(at)); });
}

void TfrmPreview::BuildShortcuts() {
    // Escape stops a running download while the panel is shown, and otherwise closes the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (ProgressPanel_->isVisible())
            btnStopClick();
        else
            close();
    });
    // Ctrl+F6 and Ctrl+Tab both toggle between the two view tabs.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_Tab)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { SwitchTab(); });
    }
}

void TfrmPreview::LoadSettings() {
    const TFolders& folders = Main_.Engine().Env.Folders;
    // An arrangement that cannot be read leaves the toolbar as built; the window opens all the
    // same.
    Toolbars_.Load(folders.DataFolder + "Preview.customize");
    // The stored arrangement is loaded before the toolbar and the four commands it may show are
    // registered.
    Toolbars_.Register(ToolBar_, {actSave, actPrint, actReply, actDelete});

    // The main window's screen, else the primary screen, else a 1024x768 area when no screen is
    // known.
    const QScreen* screen = Main_.screen() ? Main_.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The positions of the other previews, which are direct children of the main window, go to
    // Apply together with the screen area.
    std::vector<TScreenPoint> others;
    for (TfrmPreview* other : Main_.findChildren<TfrmPreview*>(Qt::FindDirectChildrenOnly))
        if (other != this) others.push_back({other->x(), other->y()});
    Settings_.Apply(folders.OptionsFile(), *this, *reMessage, area, others);
    // The check mark follows the read-only state that the settings left on the body box.
    actEditReadOnly->setChecked(reMessage->isReadOnly());
    // The saved tab is acted on in ShowMessage, once there is something to show.
    SavedTab_ = Settings_.Tab();
}

void TfrmPreview::SaveSettings() {
    // Each save goes through Attempt, so a failure shows an error box and does not stop the close.
    // The toolbar layout is written only after Customize was used.
    Attempt([this] {
        Settings_.Save(Main_.Engine().Env.Folders.OptionsFile(), *this, *reMessage,
                       tsMessageParts->currentIndex());
    });
    if (ToolbarChanged_) Attempt([this] { Toolbars_.SaveAtExit(); });
}

QTextBrowser* TfrmPreview::BodyBox() {
    return reMessage;
}

QLineEdit* TfrmPreview::HeaderField(THeaderLine line) {
    return Fields_[line];
}

bool TfrmPreview::HeaderLineShown(THeaderLine line) const {
    return !Fields_[line]->isHidden();
}

QString TfrmPreview::FieldText(THeaderLine line) const {
    return Fields_[line]->text();
}

void TfrmPreview::SetServerMessage(TAccountId account, int32_t msgNum,
                                   const std::string& deleteUID) {
    Account_ = account;
    PreviewMsgNum_ = msgNum;
    PreviewUID_ = deleteUID;
    FromFile_ = false;
    // Deletion is possible only when a UID was given; the tooltip explains which case applies.
    DeleteAllowed_ = !deleteUID.empty();
    UpdateCommands();
    const QString hint = tr(deleteUID.empty() ? kPreviewNoDeleteHint : kPreviewDeleteHint);
    actDelete->setToolTip(hint);
    actDelete->setStatusTip(hint);
}

void TfrmPreview::SetJunkMessage(TAccountId account, const TDeleteRow& row) {
    Account_ = account;
    JunkRow_ = row;
    // The row is marked as junk. FromFile_ sends a later Delete to DeleteJunkEntry instead of the
    // server.
    JunkRow_.Junk = true;
    FromFile_ = true;
    DeleteAllowed_ = true;
    UpdateCommands();
    actDelete->setToolTip(tr(kPreviewDeleteHint));
    actDelete->setStatusTip(tr(kPreviewDeleteHint));
}

void TfrmPreview::UpdateCommands() {
    // Save, Print and Reply need a loaded message and no download in progress. Delete is also
    // allowed once a download has ended without loading a message, but never while one runs.
    const bool shown = Loaded_ && !Downloading_;
    for (QAction* action : {actSave, actPrint, actReply})
        action->setEnabled(shown);
    actDelete->setEnabled(DeleteAllowed_ && !Downloading_ && (Loaded_ || DownloadEnded_));
}

void TfrmPreview::BeginDownload() {
    StopRequested_ = false;
    Downloading_ = true;
    UpdateCommands();
    // Disabling OK also blocks closing the window until Stop or EndDownload enables it again.
    btnOK->setEnabled(false);
    ProgressLabel_->setText(tr("Downloading..."));
    // The bar counts in thousandths of the size; see SetProgress.
    ProgressBar_->setRange(0, 1000);
    ProgressBar_->setValue(0);
    ProgressPanel_->show();
    ProgressPanel_->raise();
    CentreProgressPanel();
}

void TfrmPreview::SetProgressLabel(const QString& text) {
    ProgressLabel_->setText(text);
    CentreProgressPanel();
}

void TfrmPreview::SetProgress(int64_t received, int64_t size) {
    // An unknown size (zero or less) makes the bar busy, with no position.
    if (size <= 0) {
        ProgressBar_->setRange(0, 0); // size not known: a busy bar
        return;
    }
    ProgressBar_->setRange(0, 1000);
    // Worked example: 250 bytes of 1000 give 250. 3000 bytes of 2000 are clamped to 2000 and give
    // 1000, and a negative count gives 0.
    ProgressBar_->setValue(static_cast<int>(std::clamp<int64_t>(received, 0, size) * 1000 / size));
}

void TfrmPreview::EndDownload() {
    Downloading_ = false;
    DownloadEnded_ = true;
    UpdateCommands();
    ProgressPanel_->hide();
    btnOK->setEnabled(true);
    // Focus goes back to OK, so that Enter closes the window.
    btnOK->setFocus();
}

void TfrmPreview::btnStopClick() {
    // StopRequested_ records the request. OK is enabled at once, so the window can be closed
    // before EndDownload arrives.
    StopRequested_ = true;
    StopPreview(Main_.Engine().Config);
    btnOK->setEnabled(true);
}

void TfrmPreview::CentreProgressPanel() {
    // This may be called before BuildProgressPanel has made the panel, for example from
    // resizeEvent.
    if (!ProgressPanel_) return;
    ProgressPanel_->adjustSize();
    const QSize size = ProgressPanel_->size();
    // The body's origin in central-widget coordinates, where the panel lives. Worked example: a
    // body 400 wide with a panel 300 wide puts the panel 50 in. A panel wider than the body starts
    // at the body's left edge.
    const QPoint body = reMessage->mapTo(centralWidget(), QPoint(0, 0));
    ProgressPanel_->move(body.x() + std::max(0, (reMessage->width() - size.width()) / 2),
                         body.y() + std::max(0, (reMessage->height() - size.height()) / 2));
}

bool TfrmPreview::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the panel centred over the body box whenever the splitter or window moves or resizes
    // it.
    if (watched == reMessage && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        CentreProgressPanel();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmPreview::ShowMessage(std::shared_ptr<const TParsedMessage> message) {
    // A null message is replaced by an empty parsed message, so the steps below always have
    // content to read.
    if (!message) message = std::make_shared<const TParsedMessage>(nullptr);
    RawText_ = message->SharedRaw();
    const TMessageContent& content = message->Content();
    Loaded_ = true;
    UpdateCommands();
    if (!content.Subject.empty())
        setWindowTitle(windowTitle() + " [" + FromStd(MarkBidiControls(content.Subject)) + "]");
    // These entries are in THeaderLine order, matching Fields_ and kLineCaptions.
    const std::string* values[LineCount] = {&content.From, &content.To,      &content.Cc,
                                            &content.Date, &content.Subject, &content.XMailer};
    for (int line = 0; line < LineCount; ++line) {
        // Bidirectional controls as marks: shown raw they reorder a sender or a subject.
        Fields_[line]->setText(FromStd(MarkBidiControls(*values[line])));
        // Each field shows the beginning of its text, even when the text is longer than the field.
        Fields_[line]->setCursorPosition(0);
    }
    // CC and X-Mailer are shown only when they have text; the other lines always show.
    for (THeaderLine line : {CcLine, XMailerLine}) {
        const bool filled = !values[line]->empty();
        Captions_[line]->setVisible(filled);
        Fields_[line]->setVisible(filled);
    }
    ReplyAddress_ = content.ReplyAddress;
    BodyText_ = content.BodyText;
    HasParts_ = content.HasParts && !content.Parts.empty();
    // The message is moved into the parts list, so it is not used again below.
    if (HasParts_) lvMessageParts->SetMessage(std::move(message));

    reMessage->clear();
    // When the saved tab differs from the current one, changing the tab fires currentChanged,
    // whose handler fills the box. Otherwise the handler is called directly, so the box is filled
    // exactly once either way.
    if (SavedTab_ > 0 && SavedTab_ < tsMessageParts->count() &&
        tsMessageParts->currentIndex() != SavedTab_)
        tsMessageParts->setCurrentIndex(SavedTab_); // its handler fills the box
    else
        tsMessagePartsChange(tsMessageParts->currentIndex());
}

QString TfrmPreview::RawQString() const {
    // Invalid UTF-8 shows as replacement characters; the bytes saved stay as received.
    return RawText_ ? FromStd(*RawText_) : QString();
}

void TfrmPreview::ShowPartsList(bool shown) {
    lvMessageParts->setVisible(shown);
}

// Focus goes to OK only when it is enabled and the window is visible.
void TfrmPreview::tsMessagePartsChange(int index) {
    if (btnOK->isEnabled() && isVisible()) btnOK->setFocus();
    // Raw Message shows the whole message as plain text and hides the parts list. Body shows the
    // body text and shows the list only when the message has parts.
    if (index == 1) {
        ShowPartsList(false);
        reMessage->ShowPlain(RawQString());
        return;
    }
    reMessage->ShowBody(FromStd(BodyText_));
    ShowPartsList(HasParts_);
}

void TfrmPreview::SwitchTab() {
    // 1 - index switches 0 and 1, so this depends on there being exactly two tabs.
    tsMessageParts->setCurrentIndex(1 - tsMessageParts->currentIndex());
}

// Only a std::exception is shown as an error box; anything else propagates.
void TfrmPreview::Attempt(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        Main_.Host().ShowError("Quillmarsh", error.what());
    }
}

void TfrmPreview::actSaveExecute() {
    // The isEnabled check also holds when this is called directly rather than through the action.
    if (!actSave->isEnabled()) return;
    const QStringList filters{tr("Outlook Express (*.eml)"), tr("Text File (*.txt)"),
                              tr("E-Mail Message (*.msg)"), tr("All Files (*)")};
    const std::string path = Main_.Host().AskSaveFileName(
        this, tr("Save Message").toStdString(),
        ProposedSaveName(FieldText(SubjectLine).toStdString()), filters, "eml");
    if (path.empty()) return;
    Attempt([&] {
        // A .txt suffix in any letter case writes a text file from the header fields and the body
        // box's current text, which may have been edited.
        if (QFileInfo(FromStd(path)).suffix().toUpper() == "TXT") {
            WriteFileAtomic(path, PreviewTextFile(FieldText(FromLine).toStdString(),
                                                  FieldText(ToLine).toStdString(),
                                                  FieldText(SubjectLine).toStdString(),
                                                  reMessage->toPlainText().toStdString()));
            return;
        }
        // The message as transmitted, ending with a line break.
        const std::string& raw = RawText_ ? *RawText_ : std::string();
        // Other suffixes write the raw bytes, adding a CRLF when they do not end in a line feed.
        // An empty message is written as just "\r\n".
        if (!raw.empty() && raw.back() == '\n')
            WriteFileAtomic(path, raw);
        else
            WriteFileAtomic(path, raw + "\r\n");
    });
}

void TfrmPreview::actPrintExecute() {
    if (!actPrint->isEnabled()) return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print"));
    // Nothing is printed when the dialog is cancelled.
    if (dialog.exec() != QDialog::Accepted) return;
    PrintTo(printer);
}

// Prints straight to a PDF file at high resolution, with no dialog.
void TfrmPreview::PrintToPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    PrintTo(printer);
}

void TfrmPreview::PrintTo(QPrinter& printer) {
    TPrintedMessage message;
    // Only From, To, Date and Subject are printed, never CC or X-Mailer. The body is the box's
    // current plain text, so printing from the Raw tab prints the raw message.
    for (THeaderLine line : {FromLine, ToLine, DateLine, SubjectLine})
        message.HeaderLines.emplace_back(tr(kLineCaptions[line]), FieldText(line));
    message.Body = reMessage->toPlainText();
    if (!PrintMessage(printer, message))
        Main_.Host().ShowError("Quillmarsh", tr("Unable to print.").toStdString());
}

void TfrmPreview::actReplyExecute() {
    if (!actReply->isEnabled()) return;
    // The selection when at least two characters are chosen, else the whole body.
    const QTextCursor cursor = reMessage->textCursor();
    const QString selected = cursor.hasSelection() ? cursor.selection().toPlainText() : QString();
    // Worked example: a one-character selection quotes the whole body. The whole body is BodyText_
    // as received, not the box's possibly edited text.
    const std::string text = selected.size() >= 2 ? selected.toStdString() : BodyText_;
    Attempt([&] {
        TMailHandOver(Main_.Engine(), Main_.Host())
            .ComposeMail(ReplyAddress_, ReplySubject(FieldText(SubjectLine).toStdString()),
                         QuoteReply(text));
    });
}

void TfrmPreview::actDeleteExecute() {
    if (!actDelete->isEnabled()) return;
    // The account is looked up by its id first, since it may have been deleted while this window
    // was open.
    if (!Main_.Engine().Config.Accounts.Find(Account_)) {
        Main_.Host().ShowError("Quillmarsh", tr("The account no longer exists.").toStdString());
        return;
    }
    if (FromFile_)
        Attempt([this] { DeleteJunkEntry(); });
    else
        Attempt([this] { DeleteServerMessage(); });
}

void TfrmPreview::DeleteServerMessage() {
    // The callback lets the deletion hide this window. Gone reports the message as missing, and
    // Deleted closes the window. Any other outcome leaves the window as it is.
    const TPreviewDeletion deletion =
        DeletePreviewedMessage(Main_.Engine(), Account_, PreviewUID_, [this] { hide(); });
    if (deletion == TPreviewDeletion::Gone)
        Main_.Host().ShowError(
            "Quillmarsh",
            tr("The message is no longer in the account's list; it may have been deleted.")
                .toStdString());
    else if (deletion == TPreviewDeletion::Deleted)
        close();
}

void TfrmPreview::DeleteJunkEntry() {
    // Afterwards the window closes unless the account's junk list still holds an entry with the
    // same file name, compared ignoring case, which means the entry was not deleted.
    DeleteRows(Main_.Engine(), Account_, {JunkRow_});
    const TAccountItem* account = Main_.Engine().Config.Accounts.Find(Account_);
    if (!account) { // deleted while the question was open
        close();
        return;
    }
    const auto& junk = account->JunkList;
    const QString name = FromStd(JunkRow_.FileName);
    const bool kept = std::any_of(junk.begin(), junk.end(), [&](const TJunkEntry& entry) {
        return FromStd(entry.FileName).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!kept) close();
}

void TfrmPreview::actCustomizeExecute() {
    // Set before the dialog opens, so the layouts are written at close even when the dialog is
    // cancelled.
    ToolbarChanged_ = true;
    Toolbars_.Customize(ToolBar_, this);
}

void TfrmPreview::closeEvent(QCloseEvent* event) {
    // Not while the download runs: Stop ends it first.
    if (!btnOK->isEnabled()) {
        event->ignore();
        return;
    }
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void TfrmPreview::keyPressEvent(QKeyEvent* event) {
    QMainWindow::keyPressEvent(event);
}

void TfrmPreview::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The base class handles the resize first, so the body box has its new geometry before the
    // panel is recentred.
    CentreProgressPanel();
}

} // namespace qm
