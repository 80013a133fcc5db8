#include "picture.h"

#include <QMouseEvent>

namespace quorvel {

Picture::Picture(QWidget* parent, const QString& name, QRect geometry) : QLabel(parent) {
    setObjectName(name);
    setGeometry(geometry);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setMouseTracking(true);
}

void Picture::mouseMoveEvent(QMouseEvent* event) {
    if (on_mouse_move) {
        on_mouse_move();
    }
    event->accept();
}

void Picture::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

// A click is a press and a release of the left button over the picture.
void Picture::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click && on_click) {
        on_click();
    }
}

}  // namespace quorvel
