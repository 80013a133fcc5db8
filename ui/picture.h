// A picture control: shows a pixmap from its top-left corner, unscaled and
// clipped to its own size, and reports mouse movement (with or without a
// pressed button) and clicks.
#pragma once

#include <QLabel>
#include <functional>

namespace quorvel {

class Picture : public QLabel {
  public:
    Picture(QWidget* parent, const QString& name, QRect geometry);

    std::function<void()> on_mouse_move;
    std::function<void()> on_click;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace quorvel
