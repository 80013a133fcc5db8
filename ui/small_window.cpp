/*
 * Creates the controls of small windows as children of the given widget, which then owns and
 * deletes them; each helper passes its new control through Place for its name and geometry.
 */
#include "small_window.h"

#include "base.h"
#include "forms.h"
#include "look.h"

namespace quorvel {

QLabel* AddBackground(QWidget* window, const char* art, QRect geometry, QSize picture) {
    auto* image = Place(new QLabel(window), "Image1", geometry);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setPixmap(SkinPicture(window, art, picture));
    return image;
}

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* label = Place(new QLabel(text, parent), name, geometry);
    // Comes after Place, whose setGeometry would otherwise undo the growth.
    GrowToText(label);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const char* text, QRect geometry) {
    return Place(new QLineEdit(text, parent), name, geometry);
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, const char* hint,
                       QRect geometry, std::function<void()> click) {
    auto* button = Place(new QPushButton(text, parent), name, geometry);
    button->setToolTip(hint);
    // With parent as context, the connection ends when parent is destroyed. Form1 is read at each
    // click, so it must be valid then.
    QObject::connect(button, &QPushButton::clicked, parent,
                     [click = std::move(click)] { Form1->RunHandler(click); });
    return button;
}

}  // namespace quorvel
