// Event handlers run under this guard: an exception that leaves one is shown
// in the exception box and the program goes on. It never unwinds through Qt.
#pragma once

#include <utility>

#include "application.h"
#include "dialogs.h"

namespace quorvel {

template <class Handler>
void Guarded(UserChoices& choices, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        choices.ShowException(CurrentExceptionText());
    }
}

}  // namespace quorvel
