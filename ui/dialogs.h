// Everything the windows ask of the user goes through this seam: file
// choices, the OK and Yes/No boxes and the exception box. The program uses
// Qt's dialogs; the tests script the answers, so nothing ever blocks them.
#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// What a file dialog is set up with; the filter in the system's own form,
// pairs of description and pattern separated by '|'.
struct FileQuestion {
    QString title;
    QString filter;
    QString default_ext;
    // Where the dialog starts; empty leaves that to the toolkit.
    QString folder;
};

// A file chosen to write, and which entry of the filter was chosen with it.
struct FileChoice {
    QString file;
    int filter = 0;
};

class UserChoices {
  public:
    virtual ~UserChoices() = default;

    // The chosen file's full path, or nothing when the user cancels. Neither
    // insists that the file exists nor asks before an existing one is chosen.
    virtual std::optional<QString> OpenFile(const FileQuestion& question) = 0;
    virtual std::optional<QString> SaveFile(const FileQuestion& question) = 0;
    // The same, with the filter entry chosen: where the entries choose how
    // the file is written. By default the first.
    virtual std::optional<FileChoice> SaveFileAs(const FileQuestion& question) {
        const std::optional<QString> file = SaveFile(question);
        return file ? std::optional(FileChoice{*file, 0}) : std::nullopt;
    }

    virtual void Message(const QString& caption, const QString& text) = 0;
    virtual bool YesNo(const QString& caption, const QString& text) = 0;
    // The application's exception box, for an exception that left a handler.
    virtual void ShowException(const QString& text) = 0;
};

}  // namespace quorvel
