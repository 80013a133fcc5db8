#include "backdrop.h"

#include <QPainter>

namespace quorvel {
namespace {

// Rows of the picture: the top part, the console's frame, the scale under
// the progress bar; the window ends at kSmallestWindow's height.
constexpr int kFrameTop = 188;
constexpr int kFrameBottom = 541;
// The frame's edges and corners, kept unscaled while its middle grows.
constexpr int kFrameLeft = 14;
constexpr int kFrameRight = 10;
constexpr int kFrameCorner = 8;
// A column of plain backdrop right of all artwork, stretched to the right.
constexpr int kPlainColumn = 510;
// The console text box in the smallest window: 12, 192, 492 x 345.
constexpr int kConsoleLeft = 12;
constexpr int kConsoleTop = 192;
constexpr int kConsoleRightGap = 10;
constexpr int kConsoleBottomGap = 48;

class Composer {
  public:
    Composer(QPainter& painter, const QPixmap& art)
        : painter_(painter), art_(art), ratio_(art.devicePixelRatio()) {}

    // The picture's `source` (in its own logical pixels) drawn into `target`.
    void Draw(const QRect& target, const QRect& source) {
        if (target.isEmpty() || source.isEmpty()) {
            return;
        }
        const QRectF from(source.x() * ratio_, source.y() * ratio_, source.width() * ratio_,
                          source.height() * ratio_);
        painter_.drawPixmap(QRectF(target), art_, from);
    }

    // The picture's rows [top, bottom) at `y`, as drawn, and the plain
    // column stretched to the window's right edge.
    void Band(int top, int bottom, int y, int width) {
        const int height = bottom - top;
        Draw(QRect(0, y, kArtSize.width(), height), QRect(0, top, kArtSize.width(), height));
        Draw(QRect(kArtSize.width(), y, width - kArtSize.width(), height),
             QRect(kPlainColumn, top, kArtSize.width() - kPlainColumn, height));
    }

  private:
    QPainter& painter_;
    const QPixmap& art_;
    qreal ratio_;
};

}  // namespace

QRect ConsoleArea(QSize size) {
    return QRect(kConsoleLeft, kConsoleTop, size.width() - kConsoleLeft - kConsoleRightGap,
                 size.height() - kConsoleTop - kConsoleBottomGap);
}

QPixmap WindowBackdrop(const QPixmap& art, QSize size) {
    size = size.expandedTo(kSmallestWindow);
    const qreal ratio = art.devicePixelRatio();
    QPixmap out(QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)));
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Composer compose(painter, art);

    const int width = size.width();
    const int grown = size.height() - kSmallestWindow.height();
    compose.Band(0, kFrameTop, 0, width);
    compose.Band(kFrameBottom, kSmallestWindow.height(), kFrameBottom + grown, width);

    // The frame: corners as drawn, edges stretched along their length,
    // the middle (under the console) stretched both ways.
    const int art_right = kArtSize.width();
    const int xs[] = {0, kFrameLeft, art_right - kFrameRight, art_right};
    const int txs[] = {0, kFrameLeft, width - kFrameRight, width};
    const int ys[] = {kFrameTop, kFrameTop + kFrameCorner, kFrameBottom - kFrameCorner,
                      kFrameBottom};
    const int tys[] = {kFrameTop, kFrameTop + kFrameCorner, kFrameBottom - kFrameCorner + grown,
                       kFrameBottom + grown};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            compose.Draw(
                QRect(QPoint(txs[column], tys[row]), QPoint(txs[column + 1] - 1, tys[row + 1] - 1)),
                QRect(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1)));
        }
    }
    return out;
}

}  // namespace quorvel
