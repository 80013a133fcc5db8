// Where the main window was left: size, position and whether it was
// maximised, kept for each arrangement of screens, as desktop programs keep
// it, and given back only while that arrangement is there again.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QScreen;
class QWidget;

namespace quorvel {

inline constexpr char kWindowKey[] = "\\SOFTWARE\\QUORVEL\\Window";
inline constexpr char kPlacementsValue[] = "Placements";
inline constexpr char kTimesValue[] = "ArrivalTimes";
// Arrangements remembered, the most recent first; older ones are forgotten.
inline constexpr int kPlacementsKept = 8;

// The screens by name, size and place, in a stable order.
QString ScreenArrangement(const QList<QScreen*>& screens);

// `stored` holds one "arrangement TAB geometry in base64" a line.
std::optional<QByteArray> FindPlacement(const QString& stored, const QString& arrangement);
QString WithPlacement(const QString& stored, const QString& arrangement,
                      const QByteArray& geometry);

// Read and written in the settings store; a store that cannot be read or
// written leaves the window where the toolkit puts it.
void RestorePlacement(QWidget* window);
void KeepPlacement(const QWidget* window);

// The arrival-time switch, kept beside the placement.
bool StoredTimesShown();
void StoreTimesShown(bool shown);

}  // namespace quorvel
