// Customisable toolbars and their layout file.
#include "ui/uToolbarCustomizer.h"

#include "ui/uAccessible.h"
#include "ui/uCustomizeDialog.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>

#include <algorithm>

namespace qm {
namespace {

QString CommandName(const QAction* action) {
    return action->objectName().isEmpty() ? AccessibleName(action->text()) : action->objectName();
}

std::string BarName(const QToolBar* bar) {
    return bar->objectName().toStdString();
}

// Where the dialog opens: its right edge at the window's left edge, its top at the
// window's top; moved right to x = 0 when that is off screen, and up so its bottom shows.
QPoint DialogPlace(const QSize& size, const QWidget* window) {
    const QRect frame = window->frameGeometry();
    QPoint place(frame.left() - size.width(), frame.top());
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    if (place.x() < area.left()) place.setX(area.left());
    if (place.y() + size.height() > area.bottom() + 1)
        place.setY(std::max(area.top(), area.bottom() + 1 - size.height()));
    return place;
}

} // namespace

std::string TToolbarCustomizer::Load(const std::string& path) {
    LoadedPath_ = path;
    // Read once, then forgotten: an unchanged layout is not written back.
    Path_.clear();
    try {
        Loaded_ = ReadToolbarLayouts(path);
    } catch (const std::exception& error) {
        Loaded_.clear();
        return error.what();
    }
    return {};
}

void TToolbarCustomizer::Register(QToolBar* bar, QList<QAction*> available) {
    Bars_.push_back({bar, std::move(available)});
    const TBar& added = Bars_.back();
    const std::string name = BarName(bar);
    auto stored = std::find_if(Loaded_.begin(), Loaded_.end(),
                               [&](const TToolbarLayout& layout) { return layout.Name == name; });
    if (stored == Loaded_.end()) return;
    // Commands that no longer exist are left out; the rest keep the stored order.
    QList<QAction*> chosen;
    for (const std::string& command : stored->Commands) {
        if (command == kToolbarSeparator) {
            chosen << nullptr;
            continue;
        }
        const QString wanted = QString::fromStdString(command);
        for (QAction* action : added.Available)
            if (CommandName(action) == wanted) {
                chosen << action;
                break;
            }
    }
    SetToolbarCommands(bar, chosen);
    bar->setVisible(stored->Visible);
}

bool TToolbarCustomizer::Customize(QToolBar* bar, QWidget* window) {
    auto registered = std::find_if(Bars_.begin(), Bars_.end(),
                                   [bar](const TBar& entry) { return entry.Bar == bar; });
    if (registered == Bars_.end()) return false;
    Path_ = LoadedPath_;
    TCustomizeDialog dialog(bar, registered->Available, window);
    dialog.adjustSize();
    if (window && window->isVisible()) dialog.move(DialogPlace(dialog.size(), window));
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.Apply();
    return true;
}

TToolbarLayout TToolbarCustomizer::LayoutOf(const TBar& entry) const {
    TToolbarLayout layout;
    layout.Name = BarName(entry.Bar);
    layout.Visible = !entry.Bar->isHidden();
    for (QAction* action : entry.Bar->actions())
        layout.Commands.push_back(action->isSeparator() ? std::string(kToolbarSeparator)
                                                        : CommandName(action).toStdString());
    return layout;
}

void TToolbarCustomizer::SaveAtExit() {
    if (Path_.empty()) return;
    // The toolbars of this run as they are now; stored layouts of toolbars not built in
    // this run are kept.
    std::vector<TToolbarLayout> layouts;
    for (const TBar& entry : Bars_)
        if (entry.Bar) layouts.push_back(LayoutOf(entry));
    for (const TToolbarLayout& stored : Loaded_)
        if (std::none_of(layouts.begin(), layouts.end(),
                         [&](const TToolbarLayout& l) { return l.Name == stored.Name; }))
            layouts.push_back(stored);
    WriteToolbarLayouts(Path_, layouts);
}

} // namespace qm
