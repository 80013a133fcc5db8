#include "topmost.h"

#include <QApplication>

namespace quorvel {
namespace {

// Changing a window's flags hides it in Qt; a window that was showing is
// shown again, where it was (showing may place a window anew).
void SetStaysOnTop(QWidget* window, bool on) {
    const bool showing = !window->isHidden();
    const QPoint place = window->pos();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (showing) {
        window->show();
        window->move(place);
    }
}

}  // namespace

TopmostsLowered::TopmostsLowered() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            lowered_.emplace_back(window);
            SetStaysOnTop(window, false);
        }
    }
}

TopmostsLowered::~TopmostsLowered() {
    for (const QPointer<QWidget>& window : lowered_) {
        if (window) {
            SetStaysOnTop(window, true);
        }
    }
}

}  // namespace quorvel
