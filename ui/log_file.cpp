#include "log_file.h"

#include <QSaveFile>
#include <stdexcept>

namespace quorvel {
namespace {

[[noreturn]] void Fail(const char* what, const QString& path, const QSaveFile& file) {
    throw std::runtime_error(
        QStringLiteral("%1 \"%2\". %3").arg(what, path, file.errorString()).toStdString());
}

}  // namespace

void SaveLogText(const QString& path, const QByteArray& data) {
    // Written beside the file and renamed over it, so a failed write leaves
    // the old log whole; where no file can be made beside it, it is written
    // in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        Fail("Cannot create file", path, file);
    }
    if (file.write(data) != data.size() || !file.commit()) {
        Fail("Cannot write file", path, file);
    }
}

}  // namespace quorvel
