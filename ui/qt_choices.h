// The program's answers to the dialog seam: Qt's own file dialogs and
// message boxes, modal over the active window, so a stay-on-top window that
// asks cannot cover its own question.
#pragma once

#include "dialogs.h"

namespace quorvel {

class QtChoices : public UserChoices {
  public:
    std::optional<QString> OpenFile(const FileQuestion& question) override;
    std::optional<QString> SaveFile(const FileQuestion& question) override;
    std::optional<FileChoice> SaveFileAs(const FileQuestion& question) override;
    void Message(const QString& caption, const QString& text) override;
    bool YesNo(const QString& caption, const QString& text) override;
    void ShowException(const QString& text) override;
};

}  // namespace quorvel
