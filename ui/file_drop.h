// Files dragged from a file manager onto the main window. The window and the
// console log take a drag that carries links and hand the links on; text
// dragged within the console log is still the log's own.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QWidget;

namespace quorvel {

class FileDrop : public QObject {
  public:
    // `dropped` runs from the event loop after the drop is over, so a box it
    // shows never holds the file manager that started the drag.
    FileDrop(QWidget* window, QWidget* console, std::function<void(const QList<QUrl>&)> dropped);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QList<QUrl>&)> dropped_;
};

}  // namespace quorvel
