// The skinned command buttons: their layout, the hover pictures and the
// online state.
#include "base.h"
#include "look.h"

namespace quorvel {
namespace {

struct ButtonLayout {
    Picture* TForm1::*shown;
    Picture* TForm1::*hover;
    Picture* TForm1::*normal;
    const char* art;  // the skin's picture; "_hover" is added for the hover one
    QRect geometry;
    QSize picture;  // the VU pictures are wider than their buttons and are clipped
    const char* hint;
    bool visible;  // at start; the target buttons show only while online
    void (TForm1::*mouse_move)();
    void (TForm1::*click)();
};

constexpr QSize kVuPicture(42, 39);
constexpr char kNoRerunHint[] = "Run the last file again (F5): no file has been run yet";

// In button-index order.
const ButtonLayout kButtons[kButtonCount] = {
    {&TForm1::but_run1, &TForm1::but_run2, &TForm1::but_run3, "run", QRect(12, 67, 65, 39),
     QSize(65, 39), "Execute an Elf or IRX file", false, &TForm1::but_run1MouseMove,
     &TForm1::but_run1Click},
    {&TForm1::but_reset1, &TForm1::but_reset2, &TForm1::but_reset3, "reset", QRect(77, 67, 64, 39),
     QSize(64, 39), "Reset the PS2", false, &TForm1::but_reset1MouseMove, &TForm1::but_reset1Click},
    {&TForm1::but_shutdown1, &TForm1::but_shutdown2, &TForm1::but_shutdown3, "shutdown",
     QRect(141, 67, 64, 39), QSize(64, 39), "Shutdown the PS2", false,
     &TForm1::but_shutdown1MouseMove, &TForm1::but_shutdown1Click},
    {&TForm1::but_dumpmem1, &TForm1::but_dumpmem2, &TForm1::but_dumpmem3, "dumpmem",
     QRect(205, 67, 64, 39), QSize(64, 39), "Dump EE memory to a file", false,
     &TForm1::but_dumpmem1MouseMove, &TForm1::but_dumpmem1Click},
    {&TForm1::but_dumpregs1, &TForm1::but_dumpregs2, &TForm1::but_dumpregs3, "dumpregs",
     QRect(269, 67, 64, 39), QSize(64, 39), "Dump register contents to a file", false,
     &TForm1::but_dumpregs1MouseMove, &TForm1::but_dumpregs1Click},
    {&TForm1::but_startvu01, &TForm1::but_startvu02, &TForm1::but_startvu03, "startvu0",
     QRect(333, 67, 39, 39), kVuPicture, "Start VU0", false, &TForm1::but_startvu01MouseMove,
     &TForm1::but_startvu01Click},
    {&TForm1::but_stopvu01, &TForm1::but_stopvu02, &TForm1::but_stopvu03, "stopvu0",
     QRect(375, 67, 39, 39), kVuPicture, "Stop VU0", false, &TForm1::but_stopvu01MouseMove,
     &TForm1::but_stopvu01Click},
    {&TForm1::but_startvu11, &TForm1::but_startvu12, &TForm1::but_startvu13, "startvu1",
     QRect(417, 67, 39, 39), kVuPicture, "Start VU1", false, &TForm1::but_startvu11MouseMove,
     &TForm1::but_startvu11Click},
    {&TForm1::but_stopvu11, &TForm1::but_stopvu12, &TForm1::but_stopvu13, "stopvu1",
     QRect(459, 67, 39, 39), kVuPicture, "Stop VU1", false, &TForm1::but_stopvu11MouseMove,
     &TForm1::but_stopvu11Click},
    {&TForm1::but_clearlog1, &TForm1::but_clearlog2, &TForm1::but_clearlog3, "clearlog",
     QRect(362, 542, 71, 39), QSize(71, 39), "Clear the Console Log window", true,
     &TForm1::but_clearlog1MouseMove, &TForm1::but_clearlog1Click},
    {&TForm1::but_prefs1, &TForm1::but_prefs2, &TForm1::but_prefs3, "prefs", QRect(416, 6, 43, 39),
     QSize(43, 39), "Edit Quorvel preferences", true, &TForm1::but_prefs1MouseMove,
     &TForm1::but_prefs1Click},
    {&TForm1::but_args1, &TForm1::but_args2, &TForm1::but_args3, "args", QRect(459, 6, 43, 39),
     QSize(43, 39), "Edit arguments for Elf IRX files", true, &TForm1::but_args1MouseMove,
     &TForm1::but_args1Click},
    {&TForm1::but_savelog1, &TForm1::but_savelog2, &TForm1::but_savelog3, "savelog",
     QRect(430, 542, 71, 39), QSize(71, 39), "Save the Console Log to a file", true,
     &TForm1::but_savelog1MouseMove, &TForm1::but_savelog1Click},
    // In the TARGET panel, over the right end of its trace: the row of
    // command buttons has no room left.
    {&TForm1::but_rerun1, &TForm1::but_rerun2, &TForm1::but_rerun3, "rerun",
     QRect(406, 124, 92, 31), QSize(92, 31), kNoRerunHint, false, &TForm1::but_rerun1MouseMove,
     &TForm1::but_rerun1Click},
};

}  // namespace

void TForm1::BuildButtons() {
    for (const ButtonLayout& layout : kButtons) {
        const QString art = layout.art;
        const QString name = QStringLiteral("but_%1").arg(art);
        // The holders are never displayed; they keep the artwork to copy from.
        Picture* hover = new Picture(this, name + '2', layout.geometry);
        hover->setPixmap(SkinPicture(this, art + "_hover", layout.picture));
        hover->hide();
        Picture* normal = new Picture(this, name + '3', layout.geometry);
        normal->setPixmap(SkinPicture(this, art, layout.picture));
        normal->hide();

        Picture* shown = new Picture(this, name + '1', layout.geometry);
        shown->setPixmap(normal->pixmap());
        shown->setCursor(Qt::PointingHandCursor);
        shown->setToolTip(layout.hint);
        shown->setVisible(layout.visible);
        shown->on_mouse_move = [this, move = layout.mouse_move] {
            RunHandler([this, move] { (this->*move)(); });
        };
        shown->on_click = [this, click = layout.click] {
            RunHandler([this, click] { (this->*click)(); });
        };

        this->*layout.hover = hover;
        this->*layout.normal = normal;
        this->*layout.shown = shown;
    }
    // Until a file has run there is nothing to run again.
    but_rerun1->setEnabled(false);
    // Qt draws a disabled picture in shades of the window colour: those of
    // the TARGET panel's dark blue let it recede, where the default light
    // grey would make it the brightest thing in the window.
    QPalette dimmed = but_rerun1->palette();
    dimmed.setColor(QPalette::Disabled, QPalette::Window, QColor(0x16, 0x24, 0x3a));
    but_rerun1->setPalette(dimmed);
}

void TForm1::ResetHover(int index) {
    for (int i = 0; i < kButtonCount; ++i) {
        if (i != index && hovered[i]) {
            (this->*kButtons[i].shown)->setPixmap((this->*kButtons[i].normal)->pixmap());
            hovered[i] = false;
        }
    }
}

void TForm1::ButtonMouseMove(int index) {
    ResetHover(index);
    if (!hovered[index]) {
        (this->*kButtons[index].shown)->setPixmap((this->*kButtons[index].hover)->pixmap());
        hovered[index] = true;
    }
}

// The online picture's visibility is the online state. isHidden rather than
// isVisible, so the state holds before the window is first shown.
void TForm1::SetOnline(bool online) {
    if (online && start_run_) {
        RunStartFileSoon();
    }
    if (online == !im_online->isHidden()) {
        return;
    }
    for (const ButtonLayout& layout : kButtons) {
        if (!layout.visible) {
            (this->*layout.shown)->setVisible(online);
        }
    }
    im_online->setVisible(online);
}

}  // namespace quorvel
