/*
 * Offers the known register sets in an editable list and orders a dump of the chosen one into a
 * file. The constructor fills the list from kRegisterSets, SelectedEntry turns the choice back
 * into an index, and OK passes that through RegisterSetNumber to the link. The save dialog and the
 * link are Form1's, so Form1 must exist before OK is pressed.
 */
#include "dump_regs.h"

#include "base.h"
#include "core/host_path.h"
#include "core/register_sets.h"
#include "forms.h"
#include "look.h"
#include "small_window.h"

namespace quorvel {

Tform_dumpregs::Tform_dumpregs()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName("form_dumpregs");
    setWindowTitle("Quorvel - Dump Registers");
    // A sizeable tool window of 257 x 180 outside: its client area.
    resize(249, 153);
    move(302, 364);
    setFont(DialogFont());

    Image1 = AddBackground(this, "dumpregs_bg", QRect(0, 0, 249, 153), QSize(250, 250));
    Label1 = AddLabel(this, "Label1", "Choose registers to dump", QRect(72, 48, 119, 13));
    combo_regs = new QComboBox(this);
    combo_regs->setObjectName("combo_regs");
    combo_regs->setGeometry(56, 72, 145, 21);
    combo_regs->setEditable(true);
    // Keeps typed text from becoming an entry, so list positions go on matching the table's.
    combo_regs->setInsertPolicy(QComboBox::NoInsert);
    // Added in table order: entry 0 of the list is entry 0 of kRegisterSets.
    for (const RegisterSet& set : kRegisterSets) {
        combo_regs->addItem(
            QString::fromLatin1(set.label.data(), static_cast<qsizetype>(set.label.size())));
    }
    combo_regs->setCurrentIndex(0);
    Button1 = AddButton(this, "Button1", "OK", "Choose a file and dump these registers into it",
                        QRect(32, 112, 75, 25), [this] { Button1Click(); });
    Button2 = AddButton(this, "Button2", "Cancel", "Close this window", QRect(136, 112, 75, 25),
                        [this] { Button2Click(); });

    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, combo_regs);
    // The first in tab order has the focus when the window comes up.
    Button1->setFocus();
}

void Tform_dumpregs::FormCreate() {
    FillWithPanelColour(Label1);
}

// The index alone is not enough, since typing can change the text while the index stays on the
// earlier entry. With entry 0 chosen and a letter added to its text, the result is -1, not 0.
int Tform_dumpregs::SelectedEntry() const {
    const int index = combo_regs->currentIndex();
    return index >= 0 && combo_regs->currentText() == combo_regs->itemText(index) ? index : -1;
}

void Tform_dumpregs::Button1Click() {
    // Taken before the dialog opens. Text that matches no entry does not stop the dump:
    // RegisterSetNumber is given -1 and its result is used.
    const std::int32_t regs = RegisterSetNumber(SelectedEntry());
    FileDialog& d_save = Form1->d_save;
    d_save.default_ext = "";
    d_save.title = "Choose filename for register dump...";
    d_save.filter = "All files (*.*)|*.*";
    if (d_save.Execute()) {
        Form1->link->DumpRegs(HostPath(d_save.file_name.toStdString()), regs);
    }
    hide();
}

void Tform_dumpregs::Button2Click() {
    hide();
}

}  // namespace quorvel
