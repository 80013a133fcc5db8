// The owner of a link: the one Quorvel that holds the log port, the request
// channel and the file service for a target. Other front ends of the same
// user (a terminal next to the window, a file manager's "Open with") attach
// to it through a local socket and see what its own front end sees: every
// event the link gives the owner's surface reaches them too, and the
// commands they ask for are carried out on the owner's link as if its own
// front end had given them.
//
// Nothing here ever waits: attached front ends are read and written when
// their sockets are ready, and one that falls behind is dropped, so a slow
// reader never slows the link.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "core/driver.h"
#include "core/owner_messages.h"
#include "core/program_load.h"
#include "link/brevok.h"
#include "link/surface.h"

namespace quorvel {

// What an attached front end may have waiting for it before it is dropped.
inline constexpr std::size_t kAttachedBacklog = 8 * 1024 * 1024;
// How many front ends may attach at once.
inline constexpr std::size_t kMostAttached = 16;

// The folder of this user's owner sockets: $XDG_RUNTIME_DIR/quorvel, or a
// folder of the user's own under /tmp when there is no runtime folder.
std::string OwnerFolder();
// The owner's socket in `folder`.
std::string OwnerSocketPath(const std::string& folder);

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
    void Attach(BrevokInterface& link) { link_ = &link; }
    void SetFileNamer(FileNamer namer) { name_file_ = std::move(namer); }
    void SetName(std::string name) { name_ = std::move(name); }
    // An owner that only prints the target's text never connects to it, and
    // says so to front ends that would ask it for commands.
    void TakeCommands(bool take) { takes_commands_ = take; }

    // Listens in `folder` (made private to the user if it is not there).
    // False, with the reason, when the folder is not the user's alone or
    // another owner answers there already.
    bool Listen(const std::string& folder, std::string* error);
    bool listening() const { return listener_ != platform::kNoSocket; }
    std::size_t attached() const { return clients_.size(); }

    // Takes new front ends and what they asked, carries it out, follows
    // what they wait for and sends what waits for them. Never waits.
    void Service();
    // After the link's steps: what they did to the runs and dumps that
    // attached front ends wait for, and what to send them.
    void AfterSteps();
    // The sockets to watch until the next Service.
    std::vector<Driver::Watch> Watches() const;
    // The earliest time Service has something to do without a socket
    // being ready: an attached front end to give up on.
    std::optional<Clock::time_point> NextDeadline() const;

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
    struct Client {
        platform::SocketHandle socket = platform::kNoSocket;
        pid_t pid = 0;
        bool greeted = false;
        std::list<std::string> queue;
        std::size_t queued = 0;
        // Dropped: only its last message goes on, then it is closed, by
        // this time at the latest.
        std::optional<Clock::time_point> close_by;
        // The run it asked for, until the target has loaded its file.
        struct Run {
            std::uint32_t id = 0;
            bool left = false;
            ProgramLoad load;
        };
        std::optional<Run> run;
        // The dump it asked for, until its file is written or has failed.
        struct Dump {
            std::uint32_t id = 0;
            std::int32_t ordered = 0;
            int written_before = 0;
            int failed_before = 0;
        };
        std::optional<Dump> dump;
    };

    void Accept();
    void Read(Client& client);
    void Greet(Client& client, std::string_view message);
    void Carry(Client& client, const OwnerCommand& command);
    std::string RunFor(Client& client, const OwnerCommand& command);
    std::string DumpFor(Client& client, const OwnerCommand& command);
    void Follow(Client& client);
    void Send(Client& client, std::string message);
    void SendAll(const std::string& message);
    // Sends the progress held back, when its time has come or `now`.
    void SendProgress(bool now);
    void Flush(Client& client);
    void Drop(Client& client, const std::string& why);
    void Close(Client& client);
    void RemoveClosed();
    // Puts the owner's own load tracking and dump answers back once no
    // attached run or dump waits.
    void EndTracking();
    void LeaveWord();
    std::string Target() const;

    MainSurface& own_;
    std::string name_;
    BrevokInterface* link_ = nullptr;
    FileNamer name_file_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    std::string socket_path_;
    std::string folder_;
    std::string word_left_for_ = "\n";  // no target yet
    std::list<Client> clients_;
    // An attached dump's answer to the question whether an existing file
    // is replaced, and the register-dump setting it changed for it.
    std::optional<bool> replace_answer_;
    std::optional<bool> own_append_;
    // The owner's own choice of which loads are followed, while an attached
    // run has its load followed whatever it is.
    std::optional<bool> own_tracking_;
    bool online_ = false;
    bool speed_shown_ = false;
    std::optional<LoadProgress> progress_;
    Clock::time_point progress_sent_at_{};
    bool takes_commands_ = true;
};

}  // namespace quorvel
