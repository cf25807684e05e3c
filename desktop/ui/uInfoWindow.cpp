// The mail information window: its pages, buttons, closing rules and kept layout.
#include "ui/uInfoWindow.h"

#include "core/uUtf8.h"
#include "notify/uMailInfo.h"
#include "shell/uActions.h"
#include "ui/uAccessible.h"
#include "ui/uMailHandOver.h"
#include "ui/uStatusIcons.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qm {
namespace {

// The window's colours (light lavender, a darker bar under the lists).
const QColor kBackground(0xE6, 0xE6, 0xF5);
const QColor kCloseSquare(0xE6, 0xE6, 0xEE);
const QColor kButtonBar(0xCF, 0xCF, 0xEB);
constexpr int kClientWidth = 373, kClientHeight = 209;

// The 16 x 16 "X" in the top-right corner.
QPixmap ClosePicture(qreal scale) {
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(kCloseSquare);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x60), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    painter.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    return pixmap;
}

QTreeWidget* MakeList(QWidget* parent, const QString& name, const QStringList& columns) {
    auto* list = Named(new QTreeWidget(parent), name);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    // The last column holds sizes: right-aligned, heading included.
    const int last = static_cast<int>(columns.size()) - 1;
    list->headerItem()->setTextAlignment(last, Qt::AlignRight | Qt::AlignVCenter);
    return list;
}

void FillList(QTreeWidget* list, const std::vector<TMailInfoRow>& rows, bool statusIcons) {
    list->clear();
    QList<QTreeWidgetItem*> items;
    for (const TMailInfoRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        for (int i = 0; i < 4; ++i)
            item->setText(i, QString::fromStdString(MarkBidiControls(row.Cells[i])));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, statusIcons ? StatusIcon(row.Icon) : TabIcon(row.Icon));
        items << item;
    }
    list->addTopLevelItems(items);
}

} // namespace

TfrmInfo::TfrmInfo(TEngine& engine, TInterfaceState& state)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Engine_(engine), State_(state) {
    // Comes up without taking the focus from the program the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Mail Info"));
    Named(this, tr("Mail Info"));
    BuildWindow();
    CloseTimer_ = new QTimer(this);
    CloseTimer_->setSingleShot(true);
    connect(CloseTimer_, &QTimer::timeout, this, &QWidget::close);
    FadeIn_ = new QPropertyAnimation(this, "windowOpacity", this);
    FadeIn_->setDuration(260);
    FadeIn_->setStartValue(0.0);
    FadeIn_->setEndValue(1.0);

    // The layout the user left last time.
    Pages_->setCurrentIndex(State_.InfoTab == 1 ? 1 : 0);
    for (int i = 0; i < 4; ++i)
        NewMail_->header()->resizeSection(i, State_.InfoColumns[static_cast<size_t>(i)]);
    connect(Pages_, &QTabWidget::currentChanged, this, &TfrmInfo::pgInfoChange);
}

void TfrmInfo::BuildWindow() {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    setPalette(colours);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The lowered border panel round the whole client area.
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(3, 3, 3, 0);
    layout->setSpacing(3);

    Pages_ = Named(new QTabWidget(panel), tr("Mail Info"));
    Pages_->setDocumentMode(true);
    NewMail_ =
        MakeList(Pages_, tr("New Mail"), {tr("Account"), tr("From"), tr("Subject"), tr("Size")});
    Summary_ =
        MakeList(Pages_, tr("Summary"), {tr("Account"), tr("Messages"), tr("New"), tr("Size")});
    const int summaryWidths[] = {120, 70, 60, 55};
    for (int i = 0; i < 4; ++i)
        Summary_->header()->resizeSection(i, summaryWidths[i]);

    Pages_->addTab(NewMail_, tr("New Mail"));
    Pages_->addTab(Summary_, tr("Summary"));
    // Clicks in the lists close the window; the headers still resize the columns.
    NewMail_->viewport()->installEventFilter(this);
    Summary_->viewport()->installEventFilter(this);

    // The "X" sits in the page row's right end.
    auto* close = new QLabel(Pages_);
    close->setPixmap(ClosePicture(devicePixelRatioF()));
    close->setFixedSize(16, 16);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(tr("Close"));
    CloseBox_ = Named(close, tr("Close"));
    Pages_->setCornerWidget(close, Qt::TopRightCorner);
    layout->addWidget(Pages_, 1);

    // The bar with the three flat buttons.
    auto* bar = new QWidget(panel);
    QPalette barColours = bar->palette();
    barColours.setColor(QPalette::Window, kButtonBar);
    bar->setPalette(barColours);
    bar->setAutoFillBackground(true);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(2, 1, 2, 1);
    buttons->setSpacing(0);
    const QString captions[] = {tr("Shortcut to &E-Mail Client"),
                                tr("&Review Spam && Junk E-Mail..."), tr("Mark as &Viewed")};
    const QIcon icons[] = {TMailHandOver(Engine_, Engine_.Env.Host).ClientIcon(kNoAccount),
                           ProgramIcon(), QIcon::fromTheme("mail-mark-read")};
    for (int i = 0; i < 3; ++i) {
        auto* button = Named(new QToolButton(bar), captions[i]);
        button->setText(captions[i]);
        button->setToolTip(AccessibleName(captions[i]));
        button->setIcon(icons[i]);
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(icons[i].isNull() ? Qt::ToolButtonTextOnly
                                                     : Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, i] { RunButton(TButton(i)); });
        Buttons_[i] = button;
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addWidget(bar);

    // The designed client area; wider only when the buttons' captions need it.
    setFixedSize(std::max(kClientWidth, outer->minimumSize().width()), kClientHeight);
}

void TfrmInfo::Fill(bool skipEmpty) {
    FillList(NewMail_, NewMailRows(Engine_.Config), true);
    FillList(Summary_, SummaryRows(Engine_.Config, skipEmpty), false);
}

void TfrmInfo::FillWidth() {
    // The texts that run long take the width the columns leave, so that nothing is cut while
    // the list has room: the subject of a new message, the name of an account.
    const std::pair<QTreeWidget*, int> growing[] = {{NewMail_, 2}, {Summary_, 0}};
    for (const auto& [list, column] : growing) {
        QHeaderView* header = list->header();
        const int spare = list->viewport()->width() - header->length();
        if (spare > 0) header->resizeSection(column, header->sectionSize(column) + spare);
    }
}

void TfrmInfo::Present(const QRect& tray) {
    const QScreen* screen = tray.isValid() ? QGuiApplication::screenAt(tray.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect work = screen->availableGeometry();
        const bool trayAtTop =
            tray.isValid() && tray.center().y() < screen->geometry().center().y();
        const TInfoPlace place = PlaceInfoWindow(work.left(), work.top(), work.width(),
                                                 work.height(), width(), height(), trayAtTop);
        move(place.Left, place.Top);
    }
    if (!isVisible()) {
        setWindowOpacity(0.0);
        show();
        FadeIn_->start();
    }
    FillWidth();
    raise();
    StartCloseTimer();
}

void TfrmInfo::StartCloseTimer() {
    const int delay = Engine_.Config.Options.AdvInfoDelay;
    if (UserReading_ || delay <= 0) return;
    // A day at most: the timer counts in milliseconds.
    CloseTimer_->start(std::min(delay, 86400) * 1000);
}

void TfrmInfo::pgInfoChange(int page) {
    // The user is reading: the window stays until clicked away.
    UserReading_ = true;
    CloseTimer_->stop();
    State_.InfoTab = page;
}

void TfrmInfo::RunButton(TButton button) {
    static const TAction actions[] = {TAction::RunClient, TAction::Show, TAction::MarkViewed};
    try {
        PerformAction(Engine_, static_cast<int>(actions[button]));
    } catch (const std::exception& error) {
        Engine_.Env.Host.ShowError("Quillmarsh", error.what());
    }
    // Starting the mail program is done with the summary; marking closes it itself.
    if (button == ClientButton) close();
}

void TfrmInfo::closeEvent(QCloseEvent* event) {
    if (!Closing_) {
        Closing_ = true;
        CloseTimer_->stop();
        FadeIn_->stop();
        for (size_t i = 0; i < State_.InfoColumns.size(); ++i)
            State_.InfoColumns[i] = NewMail_->header()->sectionSize(static_cast<int>(i));
        emit Closed();
        deleteLater();
    }
    event->accept();
}

void TfrmInfo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        WasActive_ = true;
    else if (WasActive_ && isVisible())
        close(); // another window took over
}

void TfrmInfo::mousePressEvent(QMouseEvent* event) {
    // The window, its border, the bar and the "X": presses no control took.
    event->accept();
    close();
}

bool TfrmInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == NewMail_->viewport() || watched == Summary_->viewport())) {
        close();
        return true;
    }
    // A list laid out anew (the window shown or resized, a page turned up) fills its width.
    if (event->type() == QEvent::Resize &&
        (watched == NewMail_->viewport() || watched == Summary_->viewport()))
        FillWidth();
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
