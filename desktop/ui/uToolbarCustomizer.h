// The toolbars the user may customise: their stored layouts applied at start-up, the
// customisation dialog, and the layout file written at exit only when the dialog was opened.
#pragma once

#include "config/uToolbarLayout.h"

#include <QList>
#include <QPointer>

#include <string>
#include <vector>

class QAction;
class QToolBar;
class QWidget;

namespace qm {

class TToolbarCustomizer {
public:
    // Reads the layout file at path; one that cannot be read leaves the toolbars as built
    // and is reported by the returned text (empty when all is well).
    std::string Load(const std::string& path);
    // A toolbar (named by its object name) and the commands it may show, each named by its
    // object name. The layout read for it, if any, is applied now.
    void Register(QToolBar* bar, QList<QAction*> available);
    // Opens the dialog for a registered toolbar, placed beside window; OK applies it. From
    // now on the layouts are written at exit. Returns whether OK was pressed.
    bool Customize(QToolBar* bar, QWidget* window);
    // At exit: writes every toolbar's layout when the dialog was opened during the run.
    // Throws std::runtime_error when the file cannot be written.
    void SaveAtExit();
    bool DialogOpened() const { return !Path_.empty(); }

private:
    struct TBar {
        QPointer<QToolBar> Bar;
        QList<QAction*> Available;
    };
    TToolbarLayout LayoutOf(const TBar& bar) const;

    std::string LoadedPath_; // where the layouts came from
    std::string Path_;       // set when the dialog opens: where they go at exit
    std::vector<TToolbarLayout> Loaded_;
    std::vector<TBar> Bars_;
};

} // namespace qm
