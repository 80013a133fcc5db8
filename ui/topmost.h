// While a question is open, the stay-on-top windows are made ordinary, so
// none of them can cover it; they get their place back afterwards.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace quorvel {

class TopmostsLowered {
  public:
    TopmostsLowered();
    ~TopmostsLowered();
    TopmostsLowered(const TopmostsLowered&) = delete;
    TopmostsLowered& operator=(const TopmostsLowered&) = delete;

  private:
    std::vector<QPointer<QWidget>> lowered_;
};

}  // namespace quorvel
