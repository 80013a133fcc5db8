// Scripted answers for the dialog seam, and a record of every question.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dialogs.h"

namespace quorvel::test {

class FakeChoices : public UserChoices {
  public:
    struct FileAsked {
        bool save;
        FileQuestion question;
    };
    struct BoxShown {
        QString caption;
        QString text;
    };

    // Files chosen in the file dialogs, in order; none left means the user
    // cancels.
    std::deque<QString> files;
    // The filter entry chosen with each file saved; none left means the first.
    std::deque<int> filters;
    bool answer_yes = true;
    // Runs while a Yes/No box is open.
    std::function<void()> while_asking;

    std::vector<FileAsked> file_questions;
    std::vector<BoxShown> messages;
    std::vector<BoxShown> questions;
    std::vector<QString> exceptions;

    std::optional<QString> OpenFile(const FileQuestion& question) override {
        return Answer(false, question);
    }
    std::optional<QString> SaveFile(const FileQuestion& question) override {
        return Answer(true, question);
    }
    std::optional<FileChoice> SaveFileAs(const FileQuestion& question) override {
        const std::optional<QString> file = Answer(true, question);
        if (!file) {
            return std::nullopt;
        }
        int filter = 0;
        if (!filters.empty()) {
            filter = filters.front();
            filters.pop_front();
        }
        return FileChoice{*file, filter};
    }
    void Message(const QString& caption, const QString& text) override {
        messages.push_back({caption, text});
    }
    bool YesNo(const QString& caption, const QString& text) override {
        questions.push_back({caption, text});
        if (while_asking) {
            while_asking();
        }
        return answer_yes;
    }
    void ShowException(const QString& text) override { exceptions.push_back(text); }

  private:
    std::optional<QString> Answer(bool save, const FileQuestion& question) {
        file_questions.push_back({save, question});
        if (files.empty()) {
            return std::nullopt;
        }
        const QString answer = files.front();
        files.pop_front();
        return answer;
    }
};

}  // namespace quorvel::test
