// Where the windows under test keep the user's files: in folders of the
// tests' own, named by the variable each system reads. The one the other
// system reads is set too, which is harmless there and keeps the tests
// free of either system's calls.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <string>

namespace quorvel::test {

// The settings: XDG_CONFIG_HOME on POSIX, the roaming %APPDATA% on Windows.
inline void KeepSettingsIn(const std::string& folder) {
    const QByteArray path = QByteArray::fromStdString(folder);
    qputenv("XDG_CONFIG_HOME", path);
    qputenv("APPDATA", path);
}

// The owner's socket: XDG_RUNTIME_DIR on POSIX, %LOCALAPPDATA% on Windows.
inline void KeepRuntimeFilesIn(const std::string& folder) {
    const QByteArray path = QByteArray::fromStdString(folder);
    qputenv("XDG_RUNTIME_DIR", path);
    qputenv("LOCALAPPDATA", path);
}

}  // namespace quorvel::test
