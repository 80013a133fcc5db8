// Building blocks of the small windows: a background picture, labels, edits
// and push buttons, named and placed where their layout puts them.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace quorvel {

template <class Control>
Control* Place(Control* control, const char* name, QRect geometry) {
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// The picture is drawn from the control's top-left corner, clipped to it.
QLabel* AddBackground(QWidget* window, const char* art, QRect geometry, QSize picture);
// A label too narrow for its text in the Linux fonts grows to fit it.
QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry);
QLineEdit* AddEdit(QWidget* parent, const char* name, const char* text, QRect geometry);
// The click runs under the main window's guard; the hint says what it does.
QPushButton* AddButton(QWidget* parent, const char* name, const char* text, const char* hint,
                       QRect geometry, std::function<void()> click);

}  // namespace quorvel
