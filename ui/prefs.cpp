/*
 * Lays out the preferences window and moves the address and the two switches between its boxes,
 * the settings store and the main window's ApplySettings. FormCreate either loads an existing key
 * through but_cancelClick or creates one with defaults and shows the window, while but_saveClick
 * checks the typed address, applies it and then stores. An address given for one start sits in
 * start_target_, wins over the stored one at each load and is dropped by a save. Form1 must exist
 * before the window loads, saves or is shown.
 */
#include "prefs.h"

#include <QShowEvent>

#include "base.h"
#include "core/address_split.h"
#include "core/settings_names.h"
#include "core/settings_store.h"
#include "forms.h"
#include "look.h"
#include "small_window.h"

namespace quorvel {
namespace {

constexpr char kCaption[] = "Quorvel - Preferences";

// The boxes are 25 wide and callers place them at 56, 88, 120 and 152 inside the group box, so
// each step of 32 leaves a gap of 7 pixels.
QLineEdit* AddressPart(QWidget* parent, const char* name, int left, const char* text) {
    QLineEdit* edit = AddEdit(parent, name, text, QRect(left, 40, 25, 21));
    edit->setMaxLength(kPartChars);
    return edit;
}

}  // namespace

// Builds the controls only: the store is not read and Form1 is not touched until a button is
// clicked, so the texts and ticks set here last until a load replaces them.
Tform_prefs::Tform_prefs()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowContextHelpButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName("form_prefs");
    setWindowTitle(kCaption);
    setFixedSize(248, 276);
    setFont(DialogFont());

    // The picture keeps its own size, centred on itself; the window shows
    // what fits of it.
    Image1 = Place(new QLabel(this), "Image1", QRect(0, 0, 250, 350));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(SkinPicture(this, "prefs_bg", QSize(250, 350)));

    // Created after Image1, because Qt stacks later siblings on top; a control made before the
    // picture would be covered by it.
    box_assign =
        Place(new QGroupBox(" file association ", this), "box_assign", QRect(8, 48, 233, 49));
    but_assign = Place(new QPushButton("Assign Elf and IRX files to QUORVEL", box_assign),
                       "but_assign", QRect(8, 16, 217, 25));
    // Qt still shows the tooltip of a disabled button, so the explanation stays readable.
    but_assign->setEnabled(false);
    but_assign->setToolTip(
        "Not needed here: file managers offer Quorvel for Elf and IRX files through its desktop "
        "entry");

    box_network = Place(new QGroupBox(" network configuration ", this), "box_network",
                        QRect(8, 104, 233, 73));
    Label1 = AddLabel(box_network, "Label1", "PS2 IP Address", QRect(56, 24, 74, 13));
    edit_ip1 = AddressPart(box_network, "edit_ip1", 56, "192");
    edit_ip2 = AddressPart(box_network, "edit_ip2", 88, "168");
    edit_ip3 = AddressPart(box_network, "edit_ip3", 120, "0");
    edit_ip4 = AddressPart(box_network, "edit_ip4", 152, "10");

    cb_reset_elf = Place(new QCheckBox("Reset when sending Elf / IRX", this), "cb_reset_elf",
                         QRect(48, 184, 177, 17));
    cb_reset_elf->setChecked(true);
    cb_reset_elf->setToolTip(
        "Reset the PS2 before an Elf or IRX file is run while a program may still be running");
    cb_clear_log =
        Place(new QCheckBox("Clear log when reset", this), "cb_clear_log", QRect(48, 208, 153, 17));
    cb_clear_log->setToolTip("Clear the Console Log whenever the PS2 is reset");
    // The check boxes stand on the background picture.
    UseLightText(cb_reset_elf);
    UseLightText(cb_clear_log);

    but_save = AddButton(
        this, "but_save", "save",
        "Save these settings and close; a new address takes effect at the next reset or reconnect",
        QRect(32, 240, 75, 25), [this] { but_saveClick(); });
    but_cancel = AddButton(this, "but_cancel", "cancel", "Close and go back to the saved settings",
                           QRect(136, 240, 75, 25), [this] { but_cancelClick(); });

    // Each call places its second widget right after its first, so the pairs must form one chain
    // in this order; swapping calls can break the chain.
    QWidget::setTabOrder(edit_ip1, edit_ip2);
    QWidget::setTabOrder(edit_ip2, edit_ip3);
    QWidget::setTabOrder(edit_ip3, edit_ip4);
    QWidget::setTabOrder(edit_ip4, cb_reset_elf);
    QWidget::setTabOrder(cb_reset_elf, cb_clear_log);
    QWidget::setTabOrder(cb_clear_log, but_save);
    QWidget::setTabOrder(but_save, but_cancel);
    edit_ip1->setFocus();
}

void Tform_prefs::FormCreate() {
    // The network box takes the window's colour as well.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{this, box_assign, but_assign, box_network}) {
        FillWithPanelColour(widget);
    }
    try {
        SettingsStore reg;
        // The result tells a first run from a later one: false means that the key does not exist
        // yet.
        if (reg.OpenKey(kSettingsKey)) {
            Form1->EnablePollTimer(true);
            but_cancelClick();
            return;
        }
        // The key is made and opened before the writes that go into it. Nothing is handed to the
        // link on this path; that waits for save, cancel or an address given for this start.
        reg.CreateKey(kSettingsKey);
        reg.OpenKey(kSettingsKey);
        reg.WriteBool(kSettingResetForElfIrx, kDefaultResetForElfIrx);
        reg.WriteBool(kSettingClearLog, kDefaultClearLog);
        reg.WriteString(kSettingTargetIp, kDefaultTargetIp);
        show();
    } catch (const SettingsError&) {
        // A store that fails ends start-up of this window here, silently.
    }
}

// Also serves as the loader: FormCreate calls it at start-up, when the window is not up yet and
// hiding it changes nothing.
void Tform_prefs::but_cancelClick() {
    hide();
    // Loading stops at the value that fails; what was read before it is
    // handed over all the same.
    LinkSettings loaded;
    try {
        SettingsStore reg;
        reg.OpenKey(kSettingsKey);
        cb_reset_elf->setChecked(reg.ReadBool(kSettingResetForElfIrx));
        loaded.reset_for_elf_irx = cb_reset_elf->isChecked();
        // If this read throws, for example, the link still gets the reset switch, but no address
        // and no resume.
        cb_clear_log->setChecked(reg.ReadBool(kSettingClearLog));
        loaded.clear_log = cb_clear_log->isChecked();
        // The argument of value_or is evaluated first, so the store is read even when the start
        // address wins.
        const std::string address = start_target_.value_or(reg.ReadString(kSettingTargetIp));
        ShowAddress(address);
        loaded.target_ip = address;
        loaded.resume = true;
    } catch (const SettingsError&) {
    }
    Form1->ApplySettings(loaded);
}

// The boxes cut a part longer than the limit set in AddressPart, so callers hand the link the
// whole string and not the boxes' text.
void Tform_prefs::ShowAddress(const std::string& address) {
    const std::array<std::string, 4> parts = SplitAddress(address);
    edit_ip1->setText(QString::fromStdString(parts[0]));
    edit_ip2->setText(QString::fromStdString(parts[1]));
    edit_ip3->setText(QString::fromStdString(parts[2]));
    edit_ip4->setText(QString::fromStdString(parts[3]));
}

void Tform_prefs::UseForThisStart(const std::string& address) {
    start_target_ = address;
    ShowAddress(address);
    LinkSettings given;
    given.target_ip = address;
    // A first run's FormCreate sets no resume, so it is set here along with the address.
    given.resume = true;
    Form1->ApplySettings(given);
}

void Tform_prefs::SayWhySavedAddressFails() {
    // On a first run the window is up with the defaults already.
    if (isVisible()) {
        return;
    }
    // Asks the link for the address it holds rather than reading the store or the boxes, so a load
    // that stopped before the address is noticed too.
    const std::string address = Form1->link->TargetIp();
    const std::string refusal = AddressRefusal(address);
    if (refusal.empty()) {
        return;
    }
    // The window comes up before the message, so the address in question is already on view when
    // the box explains it.
    show();
    raise();
    activateWindow();
    const std::string why = address.empty() ? "No address could be loaded from the settings"
                                            : "The saved address " + refusal;
    Form1->MessageBox(kCaption, why + ", so Quorvel cannot connect to the console. Type " +
                                    kAddressRule + ", and press save.");
}

void Tform_prefs::but_saveClick() {
    const std::string address = (edit_ip1->text() + '.' + edit_ip2->text() + '.' +
                                 edit_ip3->text() + '.' + edit_ip4->text())
                                    .toStdString();
    // Only an address the link connects to as shown is taken; the window
    // stays open with what was typed, and nothing changes.
    if (const std::string refusal = AddressRefusal(address); !refusal.empty()) {
        // The refusal opens the sentence here but follows "The saved address " in
        // SayWhySavedAddressFails, so its wording must fit both places and bring no full stop.
        Form1->MessageBox(kCaption, refusal + ". Type " + kAddressRule + ".");
        return;
    }
    // What the user saves replaces an address given for this start.
    start_target_.reset();
    // The address is in force before the store is touched, so it holds even
    // when writing fails; the switches and the poll loop wait for the store.
    LinkSettings typed;
    typed.target_ip = address;
    Form1->ApplySettings(typed);
    hide();
    try {
        SettingsStore reg;
        reg.OpenKey(kSettingsKey);
        reg.WriteBool(kSettingResetForElfIrx, cb_reset_elf->isChecked());
        reg.WriteBool(kSettingClearLog, cb_clear_log->isChecked());
        reg.WriteString(kSettingTargetIp, address);
        // Reached only when all three writes returned without throwing. The address is left out
        // because the first ApplySettings has already handed it over.
        LinkSettings saved;
        saved.reset_for_elf_irx = cb_reset_elf->isChecked();
        saved.clear_log = cb_clear_log->isChecked();
        saved.resume = true;
        Form1->ApplySettings(saved);
    } catch (const SettingsError&) {
    }
}

void Tform_prefs::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as a restore after minimising; skipping
    // them leaves the window where the user dragged it.
    if (!event->spontaneous()) {
        // With the main window centred at (500, 400), this 248 by 276 window has its own centre at
        // (123, 137) and moves to (377, 263).
        move(Form1->frameGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

}  // namespace quorvel
