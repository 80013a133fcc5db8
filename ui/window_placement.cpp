/*
 * Turns the current set of screens into a text key and keeps one window geometry per key in a
 * single stored string, newest line first. Restoring reads that string, looks the key up and hands
 * the decoded bytes to the window; keeping reads it again, puts the new line in front and writes
 * the whole back. The lookup and the merge work on strings alone, apart from the store. A
 * SettingsError is caught here and does not reach the callers.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "core/settings_store.h"

namespace quorvel {
namespace {

// The store's text values hold any character; the value's own separators
// are kept out of the screens' names.
QString Clean(QString name) {
    name.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return name;
}

// A missing key and a SettingsError both come back as nullopt, so callers treat them alike as
// nothing stored.
std::optional<std::string> Read(const char* name) {
    try {
        SettingsStore reg;
        if (!reg.OpenKey(kWindowKey)) {
            return std::nullopt;
        }
        return reg.ReadString(name);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

SettingsStore OpenOrCreate() {
    SettingsStore reg;
    if (!reg.OpenKey(kWindowKey)) {
        reg.CreateKey(kWindowKey);
        reg.OpenKey(kWindowKey);
    }
    return reg;
}

void Write(const char* name, const std::string& text) {
    try {
        OpenOrCreate().WriteString(name, text);
    } catch (const SettingsError&) {
        // Only where the window was is lost.
    }
}

}  // namespace

QString ScreenArrangement(const QList<QScreen*>& screens) {
    QStringList parts;
    for (const QScreen* screen : screens) {
        const QRect area = screen->geometry();
        // A negative number brings its own minus, so only the others get a plus: a 1920x1080
        // screen DP-1 at (-1920, 0) gives "DP-1 1920x1080-1920+0".
        parts << QStringLiteral("%1 %2x%3%4%5%6%7")
                     .arg(Clean(screen->name()))
                     .arg(area.width())
                     .arg(area.height())
                     .arg(area.x() < 0 ? "" : "+")
                     .arg(area.x())
                     .arg(area.y() < 0 ? "" : "+")
                     .arg(area.y());
    }
    // The same screens listed in another order must give the same key, or their placement would
    // not be found.
    parts.sort();
    return parts.join(", ");
}

std::optional<QByteArray> FindPlacement(const QString& stored, const QString& arrangement) {
    for (const QString& line : stored.split('\n', Qt::SkipEmptyParts)) {
        // Base64 has no tab, so the last one is the separator. Lines without a tab (-1) or with
        // nothing before it (0) are passed over.
        const qsizetype tab = line.lastIndexOf('\t');
        if (tab > 0 && line.left(tab) == arrangement) {
            return QByteArray::fromBase64(line.mid(tab + 1).toLatin1());
        }
    }
    return std::nullopt;
}

QString WithPlacement(const QString& stored, const QString& arrangement,
                      const QByteArray& geometry) {
    QStringList lines{arrangement + '\t' + QString::fromLatin1(geometry.toBase64())};
    for (const QString& line : stored.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.lastIndexOf('\t');
        // The old line for this arrangement is dropped, as the new one already stands in front.
        // With eight others stored, the first seven stay and the last goes.
        if (tab > 0 && line.left(tab) != arrangement && lines.size() < kPlacementsKept) {
            lines << line;
        }
    }
    return lines.join('\n');
}

void RestorePlacement(QWidget* window) {
    const std::optional<std::string> stored = Read(kPlacementsValue);
    if (!stored) {
        return;
    }
    const std::optional<QByteArray> geometry = FindPlacement(
        QString::fromStdString(*stored), ScreenArrangement(QGuiApplication::screens()));
    if (geometry) {
        window->restoreGeometry(*geometry);
    }
}

void KeepPlacement(const QWidget* window) {
    const QString stored = QString::fromStdString(Read(kPlacementsValue).value_or(""));
    Write(kPlacementsValue, WithPlacement(stored, ScreenArrangement(QGuiApplication::screens()),
                                          window->saveGeometry())
                                .toStdString());
}

bool StoredTimesShown() {
    try {
        SettingsStore reg;
        return reg.OpenKey(kWindowKey) && reg.ReadBool(kTimesValue);
    } catch (const SettingsError&) {
        return false;  // never stored: off
    }
}

void StoreTimesShown(bool shown) {
    try {
        // Creates the key if needed, so the switch can be stored before any placement has been.
        OpenOrCreate().WriteBool(kTimesValue, shown);
    } catch (const SettingsError&) {
        // The switch starts off next time.
    }
}

}  // namespace quorvel
