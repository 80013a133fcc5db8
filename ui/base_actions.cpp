// What the main window's buttons and timers do.
#include "args.h"
#include "base.h"
#include "dump_mem.h"
#include "dump_regs.h"
#include "forms.h"
#include "log_file.h"
#include "prefs.h"

namespace quorvel {
namespace {

// Not modal: the window comes up in front and the main window stays usable.
void ShowWindow(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void TForm1::but_reset1Click() {
    link->Reset();
}

void TForm1::but_shutdown1Click() {
    link->PowerOff();
}

void TForm1::but_dumpmem1Click() {
    ShowWindow(form_dumpmem);
}

void TForm1::but_dumpregs1Click() {
    ShowWindow(form_dumpregs);
}

void TForm1::but_startvu01Click() {
    link->SetVu(true, 0);
}

void TForm1::but_stopvu01Click() {
    link->SetVu(false, 0);
}

void TForm1::but_startvu11Click() {
    link->SetVu(true, 1);
}

void TForm1::but_stopvu11Click() {
    link->SetVu(false, 1);
}

void TForm1::but_clearlog1Click() {
    pacer_->DropLines();
    m_output->ClearLines();
}

void TForm1::but_prefs1Click() {
    ShowWindow(form_prefs);
}

void TForm1::but_args1Click() {
    ShowWindow(form_args);
}

// The dump windows share d_save with their own settings, so all three are
// set anew each time.
void TForm1::but_savelog1Click() {
    d_save.title = "Choose a filename for log file...";
    // The second entry keeps the colour escapes, for a viewer that shows them.
    d_save.filter =
        "Text files(*.txt)|*.txt|Text files with the colour escapes (*.txt)|*.txt|All files "
        "(*.*)|*.*";
    d_save.default_ext = ".txt";
    if (!d_save.Execute()) {
        return;
    }
    pacer_->Flush();
    SaveLogText(d_save.file_name, m_output->LogBytes(d_save.filter_index == 1));
}

}  // namespace quorvel
