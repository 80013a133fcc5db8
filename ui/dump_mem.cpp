/*
 * Shows a small fixed-size window and turns its two fields into one memory dump order on the link.
 * The constructor places the controls and ties the buttons to their handlers, while FormCreate
 * colours the labels as a separate step. OK uses the save dialog and the link that belong to
 * Form1, so Form1 must exist before the button is pressed. The handlers hide the window rather
 * than destroy it, so typed values are still there when it is shown again.
 */
#include "dump_mem.h"

#include "base.h"
#include "core/host_path.h"
#include "core/parse_hex.h"
#include "forms.h"
#include "look.h"
#include "small_window.h"

namespace quorvel {

Tform_dumpmem::Tform_dumpmem()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName("form_dumpmem");
    setWindowTitle("Quorvel - Dump Memory");
    setFixedSize(250, 190);
    move(617, 305);
    setFont(DialogFont());

    // 249 wide would leave the window's last column bare beside the dark
    // picture; the picture's own width covers it.
    Image1 = AddBackground(this, "dumpmem_bg", QRect(0, 0, 250, 233), QSize(250, 250));
    Label1 = AddLabel(this, "Label1", "Start address to dump memory", QRect(64, 48, 142, 13));
    edit_startAddr = AddEdit(this, "edit_startAddr", "0x100000", QRect(72, 64, 121, 21));
    Label2 = AddLabel(this, "Label2", "Number of bytes to dump", QRect(72, 104, 118, 13));
    // Read as hexadecimal like the address, so this default means 4096 bytes.
    edit_sizeBytes = AddEdit(this, "edit_sizeBytes", "1000", QRect(72, 120, 121, 21));
    Button1 = AddButton(this, "Button1", "OK", "Choose a file and dump this memory into it",
                        QRect(40, 152, 75, 25), [this] { Button1Click(); });
    Button2 = AddButton(this, "Button2", "Close", "Close this window", QRect(144, 152, 75, 25),
                        [this] { Button2Click(); });

    // The buttons come before the fields, unlike the order in which the controls are made.
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, edit_startAddr);
    QWidget::setTabOrder(edit_startAddr, edit_sizeBytes);
    // The first in tab order has the focus when the window comes up.
    Button1->setFocus();
}

void Tform_dumpmem::FormCreate() {
    FillWithPanelColour(Label1);
    FillWithPanelColour(Label2);
}

void Tform_dumpmem::Button1Click() {
    FileDialog& d_save = Form1->d_save;
    // The register window uses this same dialog object, so its extension, title and filter are set
    // again before each use.
    d_save.default_ext = "";
    d_save.title = "Choose filename for memory dump...";
    d_save.filter = "All files (*.*)|*.*";
    if (d_save.Execute()) {
        const std::string path = HostPath(d_save.file_name.toStdString());
        const std::uint32_t bytes = ParseHex(edit_sizeBytes->text().toStdString());
        const std::uint32_t start = ParseHex(edit_startAddr->text().toStdString());
        Form1->link->DumpMem(path, start, static_cast<std::int32_t>(bytes));
    }
    // Reached after a cancelled file choice as well, in which case no dump is ordered.
    hide();
}

void Tform_dumpmem::Button2Click() {
    hide();
}

}  // namespace quorvel
