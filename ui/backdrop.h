// The main window's background at any size from the one picture drawn for
// the smallest: the header, the button rows and the TARGET panel stay as
// drawn at the top left, the console's frame grows with the window and the
// progress row's scale stays at the bottom.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>

namespace quorvel {

// The picture's size, and the window's smallest size, which shows it as drawn.
inline constexpr QSize kArtSize(514, 640);
inline constexpr QSize kSmallestWindow(514, 585);

// The console's place (the text box and, when it shows, the find bar) in a
// window of `size`.
QRect ConsoleArea(QSize size);

// `art` is the background picture at kArtSize.
QPixmap WindowBackdrop(const QPixmap& art, QSize size);

}  // namespace quorvel
