// The register-dump window: a register set to choose; OK asks for the PC
// file and orders the dump.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

namespace quorvel {

class Tform_dumpregs : public QWidget {
  public:
    Tform_dumpregs();

    void FormCreate();
    void Button1Click();  // OK
    void Button2Click();  // Cancel

    // The chosen list entry; -1 when the text typed into the box is not the
    // chosen entry's.
    int SelectedEntry() const;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* combo_regs = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace quorvel
