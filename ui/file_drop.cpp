#include "file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

namespace quorvel {

FileDrop::FileDrop(QWidget* window, QWidget* console,
                   std::function<void(const QList<QUrl>&)> dropped)
    : QObject(window), dropped_(std::move(dropped)) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    console->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    auto* drag = static_cast<QDropEvent*>(event);
    if (!drag->mimeData()->hasUrls()) {
        return QObject::eventFilter(watched, event);
    }
    // Running a file leaves it where it is: a drag offered only as a move is
    // refused, or the file manager would delete the file it thinks was moved.
    const Qt::DropActions offered = drag->possibleActions();
    if (!(offered & (Qt::CopyAction | Qt::LinkAction))) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    drag->accept();
    if (type == QEvent::Drop) {
        QTimer::singleShot(0, this, [this, urls = drag->mimeData()->urls()] { dropped_(urls); });
    }
    return true;
}

}  // namespace quorvel
