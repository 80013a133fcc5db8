// The memory-dump window: a start address and a size, both hexadecimal; OK
// asks for the PC file and orders the dump.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace quorvel {

class Tform_dumpmem : public QWidget {
  public:
    Tform_dumpmem();

    void FormCreate();
    void Button1Click();  // OK
    void Button2Click();  // Close

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edit_startAddr = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edit_sizeBytes = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace quorvel
