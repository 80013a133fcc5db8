// The preferences window: the target's address and two switches, kept in
// the settings store and handed to the link controller.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>

namespace quorvel {

class Tform_prefs : public QWidget {
  public:
    Tform_prefs();

    // On a first run writes the defaults and shows the window, leaving the
    // poll loop off; otherwise switches the poll loop on and loads.
    void FormCreate();
    // "cancel": Load. Hides the window and hands the stored settings over.
    void but_cancelClick();
    // "save": hands the address over at once, then stores all three.
    void but_saveClick();
    // The target's address for this start alone (--target, QUORVEL_TARGET):
    // shown in the boxes and used at once, also after cancel, and stored
    // only when the user saves it.
    void UseForThisStart(const std::string& address);
    // At a start with no address given for it: a saved address the link
    // cannot connect to (empty, or written by an older Quorvel, such as
    // "010.0.0.1") brings the window up showing it, and a box says why.
    void SayWhySavedAddressFails();

    QLabel* Image1 = nullptr;
    QGroupBox* box_assign = nullptr;
    QPushButton* but_assign = nullptr;
    QGroupBox* box_network = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edit_ip1 = nullptr;
    QLineEdit* edit_ip2 = nullptr;
    QLineEdit* edit_ip3 = nullptr;
    QLineEdit* edit_ip4 = nullptr;
    QCheckBox* cb_reset_elf = nullptr;
    QCheckBox* cb_clear_log = nullptr;
    QPushButton* but_save = nullptr;
    QPushButton* but_cancel = nullptr;

  private:
    void ShowAddress(const std::string& address);

    std::optional<std::string> start_target_;

  protected:
    // Comes up centred over the main window, wherever that is now.
    void showEvent(QShowEvent* event) override;
};

}  // namespace quorvel
