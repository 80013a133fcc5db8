/*
 * Fits a line of coloured parts into a label as HTML and shows label tooltips when the pointer
 * rests over the background. ShowFitted measures the line, shortens it if needed and stores the
 * tooltip on the label. LabelTips filters the background's events and reads that stored tooltip
 * when one is asked for.
 */
#include "fitted_text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

namespace quorvel {

void ShowFitted(QLabel* label, const QList<ColouredPart>& parts, const QString& more) {
    QString whole;
    for (const ColouredPart& part : parts) {
        whole += part.text;
    }
    const QFontMetrics metrics = label->fontMetrics();
    const int room = label->contentsRect().width();
    const bool fits = metrics.horizontalAdvance(whole) <= room;
    QString html;
    int used = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString text = parts[i].text;
        if (!fits && i == parts.size() - 1) {
            // With 200 pixels of room and 80 used, the last part gets 120; earlier parts wider
            // than the label leave 0, not a negative width.
            text = metrics.elidedText(text, Qt::ElideRight, std::max(room - used, 0));
        }
        used += metrics.horizontalAdvance(text);
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(parts[i].colour, text.toHtmlEscaped());
    }
    label->setText(html);
    label->setToolTip(fits ? more : more.isEmpty() ? whole : whole + '\n' + more);
}

LabelTips::LabelTips(QWidget* background, QList<QLabel*> labels)
    : QObject(background), background_(background), labels_(std::move(labels)) {
    background->installEventFilter(this);
}

bool LabelTips::eventFilter(QObject* watched, QEvent* event) {
    if (watched != background_ || event->type() != QEvent::ToolTip) {
        return QObject::eventFilter(watched, event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    // Pointer and labels are compared in window coordinates, so a label need not be a child of the
    // background.
    const QPoint at = background_->mapTo(background_->window(), help->pos());
    for (QLabel* label : labels_) {
        const QRect area(label->mapTo(label->window(), QPoint(0, 0)), label->size());
        if (label->isVisible() && !label->toolTip().isEmpty() && area.contains(at)) {
            const QRect on_background(background_->mapFrom(background_->window(), area.topLeft()),
                                      area.size());
            QToolTip::showText(help->globalPos(), label->toolTip(), background_, on_background);
            return true;
        }
    }
    // Over no label with a tooltip, an old tip is hidden and the event still ends here.
    QToolTip::hideText();
    return true;
}

}  // namespace quorvel
