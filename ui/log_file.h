// Saving the console log.
#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// Writes the saved log's bytes to `path`, an existing file replaced without
// a question. Throws std::runtime_error with the system's text when the file
// cannot be written; an existing file then keeps what it held.
void SaveLogText(const QString& path, const QByteArray& data);

}  // namespace quorvel
