// One line of coloured text in a label of fixed width: what does not fit is
// cut with an ellipsis, and the whole line becomes the label's tooltip.
#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QString>

namespace quorvel {

struct ColouredPart {
    QString text;
    const char* colour;
};

// Shows `parts` one after the other in `label`; only the last part is ever
// shortened, so what comes first (an address) stays whole. `more` is said in
// the tooltip, after the whole line when that was shortened.
void ShowFitted(QLabel* label, const QList<ColouredPart>& parts, const QString& more = {});

// The status labels let the pointer through to the background, so their
// tooltips are asked of the background: this shows the tooltip of the label
// under the pointer when it has one.
class LabelTips : public QObject {
  public:
    LabelTips(QWidget* background, QList<QLabel*> labels);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* background_;
    QList<QLabel*> labels_;
};

}  // namespace quorvel
