/*
 * Puts file questions and messages to the user through Qt dialogs, whose exec blocks the caller
 * until they are closed. Opening and saving share RunFileDialog and differ in the accept mode;
 * OpenFile and SaveFile then drop the filter index that SaveFileAs returns. An empty optional
 * means that no file was chosen.
 */
#include "qt_choices.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>

#include "application.h"
#include "file_dialog.h"

namespace quorvel {
namespace {

// Qt's own dialog rather than the desktop's, so it looks and behaves the
// same everywhere and can be typed into. Any typed name is accepted, and an
// existing file is chosen without a question.
std::optional<FileChoice> RunFileDialog(const FileQuestion& question,
                                        QFileDialog::AcceptMode mode) {
    QFileDialog dialog(QApplication::activeWindow(), question.title);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    // An empty folder leaves the dialog at its own starting directory.
    if (!question.folder.isEmpty()) {
        dialog.setDirectory(question.folder);
    }
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(question.filter).split(";;");
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(0));
    // One leading dot is dropped, so ".txt" and "txt" both end up as "txt".
    QString suffix = question.default_ext;
    if (suffix.startsWith('.')) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The filter is reported as a zero-based index: the second of two filters gives 1. A name
    // missing from the list makes indexOf return -1, which max turns into 0, the first filter.
    return FileChoice{
        dialog.selectedFiles().first(),
        static_cast<int>(std::max<qsizetype>(filters.indexOf(dialog.selectedNameFilter()), 0))};
}

}  // namespace

std::optional<QString> QtChoices::OpenFile(const FileQuestion& question) {
    const std::optional<FileChoice> chosen = RunFileDialog(question, QFileDialog::AcceptOpen);
    return chosen ? std::optional(chosen->file) : std::nullopt;
}

std::optional<QString> QtChoices::SaveFile(const FileQuestion& question) {
    const std::optional<FileChoice> chosen = SaveFileAs(question);
    return chosen ? std::optional(chosen->file) : std::nullopt;
}

std::optional<FileChoice> QtChoices::SaveFileAs(const FileQuestion& question) {
    return RunFileDialog(question, QFileDialog::AcceptSave);
}

void QtChoices::Message(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtChoices::YesNo(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Anything but Yes counts as no, including closing the box with Escape.
    return box.exec() == QMessageBox::Yes;
}

void QtChoices::ShowException(const QString& text) {
    ShowExceptionBox(text);
}

}  // namespace quorvel
