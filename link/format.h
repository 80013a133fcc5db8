#pragma once

#include <string>

#include "platform/printf_format.h"

namespace quorvel {

// printf-style formatting into a message buffer that is then shown from
// there; the buffer grows to fit, so no message is ever cut.
void FormatInto(std::string& out, const char* format, ...) QUORVEL_PRINTF_FORMAT(2, 3);

}  // namespace quorvel
