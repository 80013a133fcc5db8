// Why the target could not be reached, in the words both front ends show:
// the window's TARGET panel and the command line's status lines.
#pragma once

#include <string>

namespace quorvel {

// "refused", "no answer" or "no route" for the error a connect ended with
// (PS2Network::connect_error), the system's text for any other, and the
// empty text for 0.
std::string ConnectFailureReason(int error);

}  // namespace quorvel
