// The program's five windows, each created once at start-up and afterwards
// only shown and hidden.
#pragma once

#include <memory>

#include "dialogs.h"
#include "link/ps2network.h"

namespace quorvel {

class TForm1;
class Tform_prefs;
class Tform_dumpregs;
class Tform_dumpmem;
class Tform_args;

extern TForm1* Form1;
extern Tform_prefs* form_prefs;
extern Tform_dumpregs* form_dumpregs;
extern Tform_dumpmem* form_dumpmem;
extern Tform_args* form_args;

// Creates the windows in order: main, preferences, register dump, memory
// dump, arguments. Each is in its global before its creation event runs, so
// the preferences window finds the main window's link when it loads the
// settings into it.
void CreateForms(NetPorts ports, std::unique_ptr<UserChoices> choices);

}  // namespace quorvel
