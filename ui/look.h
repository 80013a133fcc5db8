// Fonts, colours and artwork shared by the windows.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace quorvel {

// The light grey-blue of the small windows' labels and panels.
inline const QColor kPanelColour(212, 219, 225);

// The nearest Linux fonts to the classic 8-point dialog font.
QFont DialogFont();
QFont DialogFontBold();
// The console log shows the target's output, often laid out in columns.
QFont ConsoleFont();

// A skin picture at its logical size, sharp on the screen of `widget`.
QPixmap SkinPicture(const QWidget* widget, const QString& name, QSize size);

// Text drawn straight on the skin's dark pictures.
void UseLightText(QWidget* widget);

// Paints `widget` in the panel colour, behind its text too.
void FillWithPanelColour(QWidget* widget);

// The Linux fonts run a little wider than the classic one: a label too narrow
// for its text grows to fit it, as an auto-sized label does, by the same on
// both sides, so it stays centred in the panel the artwork draws behind it.
void GrowToText(QLabel* label);

}  // namespace quorvel
