/*
 * Builds the fonts, palettes and pictures that the windows share. The functions keep no state of
 * their own, so the order of calls matters only where one reads what a widget already holds, such
 * as its palette or its text.
 */
#include "look.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "skin.h"

namespace quorvel {

QFont DialogFont() {
    QFont font;
    // Laid out for Liberation Sans; Arial, which it matches metric for
    // metric, stands in on Windows, which has none of the others.
    font.setFamilies({"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans", "Arial"});
    font.setPixelSize(11);
    return font;
}

QFont DialogFontBold() {
    QFont font = DialogFont();
    font.setBold(true);
    return font;
}

QFont ConsoleFont() {
    QFont font;
    font.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

QPixmap SkinPicture(const QWidget* widget, const QString& name, QSize size) {
    return skin::Picture(name, size, widget->devicePixelRatioF());
}

void UseLightText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0xdc, 0xe8, 0xf3));
    widget->setPalette(palette);
}

void FillWithPanelColour(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kPanelColour);
    palette.setColor(QPalette::Button, kPanelColour);
    widget->setPalette(palette);
    // Without this a child widget lets its parent's pixels through, whatever its Window colour is.
    widget->setAutoFillBackground(true);
}

void GrowToText(QLabel* label) {
    const int growth = label->sizeHint().width() - label->width();
    if (growth > 0) {
        // An odd pixel goes to the right: a label 74 wide whose text needs 79 has a growth of 5,
        // so its left edge moves out by 2 and its right edge by 3.
        label->setGeometry(label->geometry().adjusted(-growth / 2, 0, growth - growth / 2, 0));
    }
}

}  // namespace quorvel
