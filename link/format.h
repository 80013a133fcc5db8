#pragma once

#include <string>

namespace quorvel {

// printf-style formatting into a message buffer that is then shown from
// there; the buffer grows to fit, so no message is ever cut.
void FormatInto(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvel
