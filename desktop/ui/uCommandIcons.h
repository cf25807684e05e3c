// The icons of the toolbar commands: the desktop's icon theme's where it has them, else the
// program's own small pictures.
#pragma once

#include <QIcon>

namespace qm {

enum class TCommandIcon {
    Check,
    Preview,
    Delete,
    Spam,
    NotSpam,
    SelectAll,
    MarkRead,
    New,
    Allow,
    Block,
    Save,
    Print,
    Reply,
};

// The theme's icon of the command (by its freedesktop name), or the program's own.
QIcon CommandIcon(TCommandIcon command);
// The program's own icon of the command, whatever the theme has.
QIcon OwnCommandIcon(TCommandIcon command);

} // namespace qm
