// d_open and d_save: file dialogs whose settings stay on them between uses,
// as each user sets title, filter and default extension before running one.
#pragma once

#include <QString>

#include "dialogs.h"

namespace quorvel {

class FileDialog {
  public:
    enum class Kind { kOpen, kSave };

    FileDialog(UserChoices& choices, Kind kind) : choices_(choices), kind_(kind) {}

    // True when the user chose a file; its path is then in file_name.
    bool Execute();

    QString title;
    QString filter;
    QString default_ext;
    QString initial_dir;
    QString file_name;
    // The filter entry chosen with a file to save, from 0.
    int filter_index = 0;

  private:
    UserChoices& choices_;
    Kind kind_;
};

// The system's filter "Text files|*.txt|All files|*.*" in Qt's form
// "Text files (*.txt);;All files (*)". A description that already shows its
// patterns is kept as it is; "*.*" means every file, as it does on Windows.
QString QtNameFilters(const QString& filter);

}  // namespace quorvel
