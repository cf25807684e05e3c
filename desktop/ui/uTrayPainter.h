// The tray's pictures: the tray image set, the count icon and the tinted star, drawn with
// QPainter at any size so that they are crisp at 16 px and at twice that.
#pragma once

#include "notify/uTray.h"

#include <QColor>
#include <QIcon>
#include <QImage>

namespace qm {

// A 0x00BBGGRR colour as Qt's.
QColor ToQColor(uint32_t color);

// One tray image, size x size pixels, transparent where nothing is drawn.
QImage DrawTrayImage(const TTrayImage& image, int size);
// The image at 16 and at 32 pixels.
QIcon TrayImageIcon(const TTrayImage& image);

} // namespace qm
