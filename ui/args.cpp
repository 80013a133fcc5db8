#include "args.h"

#include "look.h"
#include "small_window.h"

namespace quorvel {

Tform_args::Tform_args() : QWidget(nullptr, Qt::Window) {
    setObjectName("form_args");
    setWindowTitle("ELF / IRX Args");
    // An ordinary sizeable window of 364 x 182 outside; the background
    // picture fills its client area.
    resize(353, 153);
    move(335, 147);
    setFont(DialogFont());

    // The 350 x 250 artwork, a hair wider so it covers the whole picture.
    Image1 = AddBackground(this, "args_bg", QRect(0, 0, 353, 153), QSize(353, 252));
    Label1 =
        AddLabel(this, "Label1", "Enter arguments as a single string.", QRect(96, 48, 161, 13));
    Label2 =
        AddLabel(this, "Label2", "Arguments will be used for all Elf or IRX files exectuted...",
                 QRect(48, 64, 264, 13));
    e_args = AddEdit(this, "e_args", "", QRect(24, 86, 305, 21));
    Button1 = AddButton(this, "Button1", "OK", "Keep these arguments for the next runs and close",
                        QRect(136, 120, 75, 25), [this] { Button1Click(); });

    QWidget::setTabOrder(e_args, Button1);
    e_args->setFocus();
}

// The labels are transparent: their colour is set but the picture shows
// through, so their text is light to read on it.
void Tform_args::FormCreate() {
    for (QLabel* label : {Label1, Label2}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, kPanelColour);
        label->setPalette(palette);
        UseLightText(label);
    }
}

void Tform_args::Button1Click() {
    hide();
}

}  // namespace quorvel
