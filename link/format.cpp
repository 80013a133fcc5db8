/*
 * Formats in two passes, one that measures the message and one that writes it, so the string ends
 * exactly as long as the text.
 */
#include "format.h"

#include <cstdarg>
#include <cstdio>

namespace quorvel {

void FormatInto(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (size < 0) {
        out.clear();
        va_end(again);
        return;
    }
    // One byte more for the terminator vsnprintf writes; the last resize drops it again.
    out.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(static_cast<std::size_t>(size));
}

}  // namespace quorvel
