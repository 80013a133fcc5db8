// The owner of a link: the one Quorvel that holds the log port, the request
// channel and the file service for a target. Other front ends of the same
// user (a terminal next to the window, a file manager's "Open with") attach
// to it through a local socket and see what its own front end sees: every
// event the link gives the owner's surface reaches them too.
//
// What they ask for is a button press: it waits in a queue and is carried
// out only between steps, at the top of the event loop, never in a loop a
// box runs, and only when the owner's own front end could do the same
// (online, no run parked behind its reset). Each front end's question
// (replace or add to an existing dump file) is its own.
//
// Its jobs live in files of their own: the transport (front_ends), the
// events passed on (owner_surface.cpp), the commands carried out
// (owner_commands.cpp) and the folder it listens in (owner_folder).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/driver.h"
#include "core/dump_follow.h"
#include "core/front_ends.h"
#include "core/owner_folder.h"
#include "core/owner_messages.h"
#include "core/program_load.h"
#include "link/brevok.h"
#include "link/surface.h"

namespace quorvel {

// Commands one front end may have waiting at once.
inline constexpr std::size_t kMostWaitingCommands = 8;

class Owner : public MainSurface {
  public:
    using Clock = std::chrono::steady_clock;
    // How the owner names a PC file to the target, or why it cannot (a
    // command line that serves only one folder).
    using FileNamer =
        std::function<std::optional<std::string>(const std::string& file, std::string* error)>;

    // `own` is the owner's own front end, which every event reaches first;
    // `name` says what the owner is ("quorvel", "quorvel-cli run").
    Owner(MainSurface& own, std::string name);
    ~Owner() override;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // The link is made after the owner, which it needs as its surface.
    void Attach(BrevokInterface& link);
    void SetFileNamer(FileNamer namer) { name_file_ = std::move(namer); }
    // The folder the owner serves the target alone, as a real path; empty
    // when it serves the whole file system.
    void SetServedRoot(std::string root) { served_root_ = std::move(root); }
    void SetName(std::string name) { name_ = std::move(name); }

    // Listens in `folder` (made private to the user if it is not there).
    // False, with the reason, when the folder is not the user's alone or
    // another owner answers there already; in that case the owner listens
    // later by itself, once it holds the log port and the other is gone.
    bool Listen(const std::string& folder, std::string* error);
    bool listening() const { return front_ends_.listening(); }
    std::size_t attached() const { return front_ends_.size(); }

    // At the top of the event loop, before the link's steps: takes new
    // front ends and what they ask, and carries out the next command that
    // may go now. Never waits; does nothing inside a box.
    void Service();
    // After the link's steps: what they did to the runs and dumps that
    // attached front ends wait for, and what to send them.
    void AfterSteps();
    // A box of the link is open: whatever its loop runs must leave the
    // front ends alone.
    bool InBox() const { return boxes_ > 0; }
    // Adds the sockets to watch until the next Service to `watches`: the
    // caller's own list, kept from wait to wait, so a request served costs
    // no allocation.
    void AddWatches(std::vector<Driver::Watch>* watches) const;
    // The earliest time Service has something to do without a socket
    // being ready: a front end to give up on, progress to pass on, a
    // command that may go now.
    std::optional<Clock::time_point> NextDeadline() const;
    // An attached front end asked for a command: an owner that only
    // printed the target's text connects to it now.
    bool CommandsWaiting() const { return !waiting_.empty(); }
    // How many attached commands wait to be carried out.
    std::size_t waiting() const { return waiting_.size(); }
    // Who took the target from the own front end's run, once another front
    // end's command did.
    const std::optional<std::string>& OwnRunTakenBy() const { return own_run_taken_by_; }

    // MainSurface: the own front end's, then every attached one's.
    void AppendLine(const std::string& text) override;
    void AppendOutput(const std::string& text) override;
    void TargetText(std::string_view text) override;
    void ClearLog() override;
    void SetOnline(bool online) override;
    void SetProgress(const LoadProgress& progress) override;
    void SetSpeedText(const std::string& text) override;
    void ShowSpeed(bool visible) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;

  private:
    // A command asked for and not yet carried out.
    struct Asked {
        std::uint32_t front_end = 0;
        OwnerCommand command;
        std::string who;   // "quorvel-cli run (process 12)"
        std::string file;  // as named to the target
        std::string said;  // what it was last said to wait for
    };
    // What the owner follows for one attached front end.
    struct Attached {
        std::string who;  // "quorvel-cli run (process 12)"
        struct Run {
            std::uint32_t id = 0;
            bool left = false;  // sent to the target, not parked any more
            ProgramLoad load;
        };
        std::optional<Run> run;
        struct Dump {
            std::uint32_t id = 0;
            DumpFollow follow;
        };
        std::optional<Dump> dump;
    };
    static constexpr std::uint32_t kNobody = 0;
    static constexpr std::uint32_t kOwnFrontEnd = 0xFFFFFFFF;

    // Transport and hello (owner.cpp).
    void Take(FrontEnds::FrontEnd& front_end, std::string_view message);
    void Greet(FrontEnds::FrontEnd& front_end, std::string_view message);
    void Misread(FrontEnds::FrontEnd& front_end);
    std::string Refusal(const std::string& why) const;
    void Gone(const FrontEnds::FrontEnd& front_end);
    void ListenAgainIfDue();
    void LeaveWord();
    std::string Target() const;
    std::string Who(std::uint32_t front_end) const;
    void Answer(std::uint32_t front_end, std::string message);

    // Commands (owner_commands.cpp).
    void Ask(FrontEnds::FrontEnd& front_end, const OwnerCommand& command);
    std::string Check(const OwnerCommand& command, std::string* file) const;
    std::string CheckRoot(const std::string& root) const;
    std::string WaitsFor() const;
    void SayWhatWaits();
    void CarryNext();
    void Carry(const Asked& asked);
    void CarryRun(const Asked& asked, Attached* attached);
    void CarryDump(const Asked& asked, Attached* attached);
    void NoteTargetTaken(std::uint32_t by, const std::string& who);
    // The own front end's commands that took the target, noted once a step
    // or a button sent one: looked at around every run, so only a change
    // costs the name.
    void NoteOwnTargetTaken();
    void Follow(std::uint32_t key, Attached& attached);
    void EndTracking();

    // Events (owner_surface.cpp).
    void SendProgress(bool now);
    void SendAll(const std::string& message);
    void PassOnStoppedAnswering();

    MainSurface& own_;
    std::string name_;
    BrevokInterface* link_ = nullptr;
    FileNamer name_file_;
    std::string served_root_;
    FrontEnds front_ends_;
    OwnerFolderHandle folder_;
    std::string folder_path_;  // where to listen, once the other owner is gone
    Clock::time_point listen_again_at_{};
    std::string word_left_for_ = "\n";  // no target yet
    std::deque<Asked> waiting_;
    std::map<std::uint32_t, Attached> attached_;
    // Whose run the target has, and the link's count of commands that took
    // it as the owner last saw it: a change it did not make is the own
    // front end's.
    std::uint32_t holder_ = kNobody;
    std::string holder_who_;
    std::uint32_t taken_seen_ = 0;
    std::optional<std::string> own_run_taken_by_;
    // The link's count of connections dropped for a console that stopped
    // answering, as attached front ends were last told of it.
    std::uint32_t stopped_seen_ = 0;
    // The front end whose run the link parked behind its reset.
    std::uint32_t parked_for_ = kNobody;
    bool parked_stays_ = false;
    // The own choice of which loads are followed, while an attached run has
    // its load followed whatever it is.
    std::optional<bool> own_tracking_;
    int boxes_ = 0;
    bool online_ = false;
    bool speed_shown_ = false;
    std::optional<LoadProgress> progress_;
    Clock::time_point progress_sent_at_{};
};

}  // namespace quorvel
