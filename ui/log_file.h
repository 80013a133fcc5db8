// Saving the console log.
#pragma once

#include <QString>

namespace quorvel {

// Writes the console text to `path` as the saved log: UTF-8, every line
// ended by CR LF, an existing file replaced without a question. Throws
// std::runtime_error with the system's text when the file cannot be written;
// an existing file then keeps what it held.
void SaveLogText(const QString& path, const QString& text);

}  // namespace quorvel
