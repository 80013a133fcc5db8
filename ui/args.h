// The argument window: holds the argument text that every run uses.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace quorvel {

class Tform_args : public QWidget {
  public:
    Tform_args();

    void FormCreate();
    void Button1Click();  // OK: hides the window; the text stays

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* e_args = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace quorvel
