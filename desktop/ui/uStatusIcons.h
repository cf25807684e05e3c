// The pictures of the review list's status icons, drawn by the program so that they read at
// 16 pixels on light and dark themes.
#pragma once

#include <QIcon>

namespace qm {

// The icon of a status code (0-18); an empty icon for a code without a picture.
QIcon StatusIcon(int code);
// The icon of an account tab position (idle, held, disabled, error, checking, unviewed).
QIcon TabIcon(int position);
// The program's own icon: the window's and the tray's until the tray draws its counts.
QIcon ProgramIcon();

} // namespace qm
