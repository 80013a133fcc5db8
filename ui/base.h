// The main window: the console log, the skinned command buttons, the progress
// bar, and the surface through which the link shows its state. It owns the
// link controller and the socket owner.
#pragma once

#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "console_view.h"
#include "core/arg_block.h"
#include "core/owner.h"
#include "dialogs.h"
#include "draw_pacer.h"
#include "file_dialog.h"
#include "find_bar.h"
#include "link/brevok.h"
#include "link/ps2network.h"
#include "link/surface.h"
#include "link_pump.h"
#include "picture.h"

namespace quorvel {

inline constexpr int kButtonCount = 14;

class TForm1 : public QWidget, public MainSurface {
  public:
    TForm1(NetPorts ports, std::unique_ptr<UserChoices> choices);

    // Creation event: makes the socket owner and the link controller. Opens
    // nothing; the preferences window switches the poll loop on.
    void FormCreate();

    void SetOnline(bool online) override;
    // Puts every hovered button but `index` back to its normal picture; -1
    // puts them all back.
    void ResetHover(int index);

    // Mouse movement over the background and over each command button.
    void im_bgMouseMove() { ResetHover(-1); }
    void but_run1MouseMove() { ButtonMouseMove(0); }
    void but_reset1MouseMove() { ButtonMouseMove(1); }
    void but_shutdown1MouseMove() { ButtonMouseMove(2); }
    void but_dumpmem1MouseMove() { ButtonMouseMove(3); }
    void but_dumpregs1MouseMove() { ButtonMouseMove(4); }
    void but_startvu01MouseMove() { ButtonMouseMove(5); }
    void but_stopvu01MouseMove() { ButtonMouseMove(6); }
    void but_startvu11MouseMove() { ButtonMouseMove(7); }
    void but_stopvu11MouseMove() { ButtonMouseMove(8); }
    void but_clearlog1MouseMove() { ButtonMouseMove(9); }
    void but_prefs1MouseMove() { ButtonMouseMove(10); }
    void but_args1MouseMove() { ButtonMouseMove(11); }
    void but_savelog1MouseMove() { ButtonMouseMove(12); }
    void but_rerun1MouseMove() { ButtonMouseMove(13); }

    // Clicks. but_prefs1Click is bound to the online picture too.
    void but_run1Click();
    void but_reset1Click();
    void but_shutdown1Click();
    void but_dumpmem1Click();
    void but_dumpregs1Click();
    void but_startvu01Click();
    void but_stopvu01Click();
    void but_startvu11Click();
    void but_stopvu11Click();
    void but_clearlog1Click();
    void but_prefs1Click();
    void but_args1Click();
    void but_savelog1Click();
    // Runs the last file again with the argument text as it is now, as if it
    // were chosen in the run dialog; F5 does the same.
    void but_rerun1Click();

    // quorvel FILE: the run goes out as the run button would send it, once,
    // as soon as the link is online. `file` becomes the last file.
    void RunOnceOnline(const ArgBlock& block, const QString& file);
    // Links dropped onto the window: one file of this PC runs as if chosen in
    // the run dialog, or once the link is online when it is not.
    void FilesDropped(const QList<QUrl>& urls);
    // The poll loop's switch, and settings for the link: the link is driven
    // from here on when it has something to do, and the TARGET panel follows.
    void EnablePollTimer(bool on);
    bool PollLoopOn() const;
    void ApplySettings(const LinkSettings& settings);

    // Shows the target's address and what the link is doing in the TARGET
    // panel; cheap when nothing changed, so every tick may call it.
    void RefreshStatus();

    // The main-window surface.
    void AppendLine(const std::string& text) override;
    void AppendOutput(const std::string& text) override;
    void ClearLog() override;
    void SetProgress(const LoadProgress& progress) override;
    void SetSpeedText(const std::string& text) override;
    void ShowSpeed(bool visible) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    bool Present() override;

    // Runs an event handler of any window of the program: an exception that
    // leaves it is shown in the exception box.
    void RunHandler(const std::function<void()>& handler);

    Picture* im_bg = nullptr;
    Picture* im_online = nullptr;
    Picture* im_progress_bg = nullptr;
    Picture* im_progress = nullptr;
    QLabel* lab_speed = nullptr;
    QLabel* lab_status = nullptr;
    QLabel* lab_next_address = nullptr;
    ConsoleView* m_output = nullptr;
    // Under the console while it shows: find and filter.
    FindBar* find_bar = nullptr;
    // The time a text arrived from the link, taken as it arrives: the
    // console may draw it a little later.
    std::function<qint64()> console_clock;

    // Each command button shows its current picture (1); hidden holders keep
    // its hover (2) and normal (3) pictures.
    Picture *but_run1 = nullptr, *but_run2 = nullptr, *but_run3 = nullptr;
    Picture *but_reset1 = nullptr, *but_reset2 = nullptr, *but_reset3 = nullptr;
    Picture *but_shutdown1 = nullptr, *but_shutdown2 = nullptr, *but_shutdown3 = nullptr;
    Picture *but_dumpmem1 = nullptr, *but_dumpmem2 = nullptr, *but_dumpmem3 = nullptr;
    Picture *but_dumpregs1 = nullptr, *but_dumpregs2 = nullptr, *but_dumpregs3 = nullptr;
    Picture *but_startvu01 = nullptr, *but_startvu02 = nullptr, *but_startvu03 = nullptr;
    Picture *but_stopvu01 = nullptr, *but_stopvu02 = nullptr, *but_stopvu03 = nullptr;
    Picture *but_startvu11 = nullptr, *but_startvu12 = nullptr, *but_startvu13 = nullptr;
    Picture *but_stopvu11 = nullptr, *but_stopvu12 = nullptr, *but_stopvu13 = nullptr;
    Picture *but_clearlog1 = nullptr, *but_clearlog2 = nullptr, *but_clearlog3 = nullptr;
    Picture *but_prefs1 = nullptr, *but_prefs2 = nullptr, *but_prefs3 = nullptr;
    Picture *but_args1 = nullptr, *but_args2 = nullptr, *but_args3 = nullptr;
    Picture *but_savelog1 = nullptr, *but_savelog2 = nullptr, *but_savelog3 = nullptr;
    Picture *but_rerun1 = nullptr, *but_rerun2 = nullptr, *but_rerun3 = nullptr;

    // Set while the button of that index shows its hover picture.
    std::array<bool, kButtonCount> hovered{};

    FileDialog d_open;
    FileDialog d_save;
    // Counts the seconds down while the link waits to try again.
    QTimer* StatusTimer = nullptr;

    // Made before the link and gone after it: the link's surface.
    std::unique_ptr<Owner> owner;
    std::unique_ptr<PS2Network> network;
    std::unique_ptr<BrevokInterface> link;
    // Drives the link from the event loop; made with the link.
    LinkPump* pump = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildControls();
    void BuildButtons();
    void BuildShortcuts();
    // Places what follows the window's size: the console, the find bar, the
    // progress row and the background.
    void LayoutControls();
    void ButtonMouseMove(int index);
    void Run(const ArgBlock& block);
    // A file chosen to run: the block with the argument text, refused with a
    // box when it does not fit.
    std::optional<ArgBlock> BlockFor(const QString& file);
    void RunFile(const QString& file);
    void SetLastFile(const QString& file);
    void RunAgainKey();
    void RunStartFileSoon();
    void RunStartFile();

    // True while link effects are gathered for drawing later.
    bool Gathering() const { return pump != nullptr && pump->running(); }

    DrawPacer* pacer_ = nullptr;
    // The background picture as drawn, for the background at any size.
    QPixmap bg_art_;
    // What the status label shows now, to remake it only when that changes.
    struct StatusKey {
        LinkState state = LinkState::kConnecting;
        int seconds_left = -1;
        bool started = false;
        std::string address;
        std::string next_address;
        int connect_error = 0;
        bool operator==(const StatusKey&) const = default;
    };
    StatusKey status_key_;
    // The preferences have switched the poll loop on at least once.
    bool link_started_ = false;
    // The run of quorvel FILE until it has gone out.
    std::optional<ArgBlock> start_run_;
    // The file run last, for the run again button and the run dialog's folder.
    QString last_file_;

    // d_open and d_save above hold on to what this owns.
    std::unique_ptr<UserChoices> choices_;
    NetPorts ports_;
};

}  // namespace quorvel
