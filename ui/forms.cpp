/*
 * Builds the windows one after another and puts each in a global pointer; the main window takes
 * over the ports and the choices.
 */
#include "forms.h"

#include "args.h"
#include "base.h"
#include "dump_mem.h"
#include "dump_regs.h"
#include "prefs.h"

namespace quorvel {

TForm1* Form1 = nullptr;
Tform_prefs* form_prefs = nullptr;
Tform_dumpregs* form_dumpregs = nullptr;
Tform_dumpmem* form_dumpmem = nullptr;
Tform_args* form_args = nullptr;

namespace {

template <class Form, class... Args>
void CreateForm(Form*& global, Args&&... args) {
    // The global is set only after the constructor returns, so a constructor cannot reach its own
    // window through it.
    global = new Form(std::forward<Args>(args)...);
    global->FormCreate();
}

}  // namespace

void CreateForms(NetPorts ports, std::unique_ptr<UserChoices> choices) {
    CreateForm(Form1, std::move(ports), std::move(choices));
    CreateForm(form_prefs);
    CreateForm(form_dumpregs);
    CreateForm(form_dumpmem);
    CreateForm(form_args);
}

}  // namespace quorvel
