/*
 * Runs a file question through the UserChoices seam and keeps the answer on the dialog object, and
 * turns system filter strings into Qt's form.
 */
#include "file_dialog.h"

#include <QStringList>

namespace quorvel {

bool FileDialog::Execute() {
    const FileQuestion question{title, filter, default_ext, initial_dir};
    if (kind_ == Kind::kSave) {
        const std::optional<FileChoice> chosen = choices_.SaveFileAs(question);
        // Cancelling leaves file_name and filter_index as the previous use set them.
        if (!chosen) {
            return false;
        }
        file_name = chosen->file;
        filter_index = chosen->filter;
        return true;
    }
    const std::optional<QString> chosen = choices_.OpenFile(question);
    if (!chosen) {
        return false;
    }
    file_name = *chosen;
    return true;
}

QString QtNameFilters(const QString& filter) {
    const QStringList items = filter.split('|');
    QStringList filters;
    // Steps over whole pairs, so a last description without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        QString description = items[i];
        QStringList patterns = items[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed() == "*.*" ? QStringLiteral("*") : pattern.trimmed();
        }
        // Qt takes the patterns from the last parentheses of each entry.
        const qsizetype open = description.lastIndexOf('(');
        // The old parentheses go because the patterns are appended again below: "All files (*.*)"
        // with "*.*" becomes "All files (*)".
        if (open >= 0 && description.endsWith(')')) {
            description.truncate(open);
            description = description.trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
    }
    return filters.join(";;");
}

}  // namespace quorvel
