#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace quorvel::skin {

// Renders the skin picture ":/skin/<name>.svg" at logicalSize * devicePixelRatio device
// pixels on a transparent background and tags the result with devicePixelRatio, so it stays
// sharp on high-DPI screens.
//
// Throws std::runtime_error naming the picture when it is not in the resources, is not a
// valid SVG, or when logicalSize does not keep the picture's proportions (a stretched
// background or button is a layout bug, not something to paper over). Throws
// std::invalid_argument for an empty size or a non-positive ratio.
QPixmap Picture(const QString& name, QSize logicalSize, qreal devicePixelRatio);

}  // namespace quorvel::skin
