// Ends the five windows that CreateForms made, with the link's sockets that
// the program itself leaves open until it exits, so the next test or
// benchmark in the same process starts afresh.
#pragma once

#include "args.h"
#include "base.h"
#include "dump_mem.h"
#include "dump_regs.h"
#include "forms.h"
#include "prefs.h"

namespace quorvel::test {

inline void DestroyForms() {
    if (Form1 != nullptr) {
        // Whatever ran, no step may run once it is over.
        Form1->EnablePollTimer(false);
        for (const platform::SocketHandle s :
             {Form1->network->sock_Log, Form1->network->sock_command,
              Form1->network->sock_request}) {
            if (s != platform::kNoSocket) {
                platform::CloseSocket(s);
            }
        }
    }
    delete form_args;
    delete form_dumpmem;
    delete form_dumpregs;
    delete form_prefs;
    delete Form1;
    form_args = nullptr;
    form_dumpmem = nullptr;
    form_dumpregs = nullptr;
    form_prefs = nullptr;
    Form1 = nullptr;
}

}  // namespace quorvel::test
