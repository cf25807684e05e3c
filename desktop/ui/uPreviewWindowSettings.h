// What a preview window remembers, as its widgets show it: the options file's Preview
// section applied to the window and its body box when it opens, and gathered back from them
// when it closes.
#pragma once

#include "config/uPreviewSettings.h"

#include <string>
#include <vector>

class QMainWindow;
class QRect;
class QTextEdit;

namespace qm {

class TPreviewWindowSettings {
public:
    // Reads the Preview section of the options file and applies it: the body box's read-only
    // state, font and colour (the system's fixed font stands in for a family that is not
    // installed), the window's size, its place within area away from the other preview
    // windows at others, and whether it is maximised.
    void Apply(const std::string& optionsFile, QMainWindow& window, QTextEdit& body,
               const QRect& area, const std::vector<TScreenPoint>& others);
    // The tab stored: 0 Body, 1 Raw Message.
    int Tab() const { return Settings_.Tab; }
    // Writes the settings as the window and its body box show them now, with the tab shown.
    // A maximised window keeps the place and size stored before. Throws std::runtime_error
    // when the options file cannot be read or written.
    void Save(const std::string& optionsFile, const QMainWindow& window, const QTextEdit& body,
              int tab) const;

private:
    TPreviewSettings Settings_;
};

} // namespace qm
