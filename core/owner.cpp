#include "owner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "core/arg_block.h"
#include "core/host_path.h"
#include "link/link_mode.h"
#include "platform/hostfile.h"
#include "platform/local_socket.h"

namespace quorvel {
namespace {

// Messages read from one attached front end before the others get a turn.
constexpr int kMessagesPerTurn = 64;
// How long a front end that connected may take to say hello, and how long
// a refused or dropped one has to take its last message.
constexpr auto kHelloPatience = std::chrono::seconds(5);
constexpr auto kLastWordPatience = std::chrono::seconds(2);
// How often attached front ends are told a load's progress.
constexpr auto kProgressEvery = std::chrono::milliseconds(40);

std::string InfoPath(const std::string& folder) {
    return folder + "/owner.info";
}

}  // namespace

std::string OwnerFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/quorvel";
    }
    return "/tmp/quorvel-" + std::to_string(geteuid());
}

std::string OwnerSocketPath(const std::string& folder) {
    return folder + "/owner";
}

Owner::Owner(MainSurface& own, std::string name) : own_(own), name_(std::move(name)) {}

Owner::~Owner() {
    for (Client& client : clients_) {
        Close(client);
    }
    if (listening()) {
        platform::CloseSocket(listener_);
        unlink(socket_path_.c_str());
        unlink(InfoPath(folder_).c_str());
    }
}

bool Owner::Listen(const std::string& folder, std::string* error) {
    if (!platform::PrivateFolder(folder, error)) {
        return false;
    }
    const std::string path = OwnerSocketPath(folder);
    int failure = 0;
    listener_ = platform::ListenLocal(path, &failure);
    if (listener_ == platform::kNoSocket && failure == EADDRINUSE) {
        // A socket left by an owner that ended without removing it takes
        // no connections; one that takes them belongs to a live owner.
        int refused = 0;
        const platform::SocketHandle live = platform::ConnectLocal(path, &refused);
        if (live != platform::kNoSocket || refused == EAGAIN) {
            if (live != platform::kNoSocket) {
                platform::CloseSocket(live);
            }
            *error = "another Quorvel already answers on " + path;
            return false;
        }
        unlink(path.c_str());
        listener_ = platform::ListenLocal(path, &failure);
    }
    if (listener_ == platform::kNoSocket) {
        *error = "cannot listen on " + path + ": " + platform::ErrorText(failure);
        return false;
    }
    socket_path_ = path;
    folder_ = folder;
    LeaveWord();
    return true;
}

// Who listens, for a front end that finds the log port taken and no answer
// here: written whole under another name, then renamed; again whenever the
// target changes.
void Owner::LeaveWord() {
    const std::string target = Target();
    if (target == word_left_for_) {
        return;
    }
    word_left_for_ = target;
    const std::string info = InfoPath(folder_);
    {
        std::ofstream out(info + ".new", std::ios::trunc);
        out << getpid() << ' ' << target << '\n';
    }
    std::rename((info + ".new").c_str(), info.c_str());
}

std::string Owner::Target() const {
    return link_ != nullptr ? link_->Status().address : std::string();
}

std::vector<Driver::Watch> Owner::Watches() const {
    std::vector<Driver::Watch> watches;
    if (listening()) {
        watches.push_back({listener_, false});
    }
    for (const Client& client : clients_) {
        if (client.socket == platform::kNoSocket) {
            continue;
        }
        watches.push_back({client.socket, false});
        if (!client.queue.empty()) {
            watches.push_back({client.socket, true});
        }
    }
    return watches;
}

std::optional<Owner::Clock::time_point> Owner::NextDeadline() const {
    std::optional<Clock::time_point> next;
    if (progress_) {
        next = progress_sent_at_ + kProgressEvery;
    }
    for (const Client& client : clients_) {
        if (client.close_by && (!next || *client.close_by < *next)) {
            next = client.close_by;
        }
    }
    return next;
}

void Owner::Service() {
    if (listening()) {
        Accept();
    }
    for (Client& client : clients_) {
        // A refused or dropped front end is not listened to any more.
        if (client.socket != platform::kNoSocket && !(client.close_by && client.greeted)) {
            Read(client);
        }
    }
    AfterSteps();
}

void Owner::AfterSteps() {
    SendProgress(false);
    const Clock::time_point now = Clock::now();
    for (Client& client : clients_) {
        if (client.socket == platform::kNoSocket) {
            continue;
        }
        Follow(client);
        Flush(client);
        if (client.socket != platform::kNoSocket && client.close_by && now >= *client.close_by) {
            Close(client);
        }
    }
    RemoveClosed();
    EndTracking();
    if (listening()) {
        LeaveWord();
    }
}

void Owner::EndTracking() {
    bool runs = false;
    bool dumps = false;
    for (const Client& client : clients_) {
        runs = runs || client.run.has_value();
        dumps = dumps || client.dump.has_value();
    }
    if (!runs && own_tracking_) {
        link_->SetTrackEveryRun(*own_tracking_);
        own_tracking_.reset();
    }
    // An attached dump's answer holds for that dump alone: once it is over,
    // or its front end gone, the owner's own dumps ask as before.
    if (!dumps) {
        replace_answer_.reset();
        if (own_append_) {
            link_->SetAppendRegisterDump(*own_append_);
            own_append_.reset();
        }
    }
}

void Owner::Accept() {
    for (;;) {
        const platform::SocketHandle socket = platform::AcceptLocal(listener_);
        if (socket == platform::kNoSocket) {
            return;
        }
        platform::Peer peer;
        // The folder already keeps other users out; the kernel's word on who
        // connected is checked all the same.
        if (!platform::PeerOf(socket, &peer) || peer.uid != geteuid()) {
            platform::CloseSocket(socket);
            continue;
        }
        Client& client = clients_.emplace_back();
        client.socket = socket;
        client.pid = peer.pid;
        client.close_by = Clock::now() + kHelloPatience;
        if (clients_.size() > kMostAttached) {
            Send(client, MessageWriter(OwnerKind::kRefused)
                             .U32(static_cast<std::uint32_t>(getpid()))
                             .Text(Target())
                             .Text(name_)
                             .Text("too many front ends are attached to it already")
                             .Take());
            client.close_by = Clock::now() + kLastWordPatience;
            client.greeted = true;  // nothing more is read from it
        }
    }
}

void Owner::Read(Client& client) {
    std::string message;
    for (int taken = 0; taken < kMessagesPerTurn && client.socket != platform::kNoSocket; ++taken) {
        const long got = platform::ReceiveMessage(client.socket, &message);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            Close(client);
            return;
        }
        if (!client.greeted) {
            Greet(client, message);
            continue;
        }
        const std::optional<OwnerCommand> command = DecodeCommand(message);
        if (!command || command->kind == OwnerKind::kHello) {
            Drop(client, "the owner did not understand a message");
            return;
        }
        Carry(client, *command);
    }
}

void Owner::Greet(Client& client, std::string_view message) {
    MessageReader reader(message);
    const std::uint32_t version = reader.U32();
    const std::string target = reader.Text();
    if (reader.kind() != OwnerKind::kHello || !reader.ok()) {
        Close(client);
        return;
    }
    client.greeted = true;
    client.close_by.reset();
    std::string refusal;
    if (version != kOwnerProtocol) {
        refusal = "it speaks another version of the front ends' protocol";
    } else if (!target.empty() && target != Target()) {
        refusal = "it holds the link to " + Target();
    }
    const auto pid = static_cast<std::uint32_t>(getpid());
    if (!refusal.empty()) {
        Send(client, MessageWriter(OwnerKind::kRefused)
                         .U32(pid)
                         .Text(Target())
                         .Text(name_)
                         .Text(refusal)
                         .Take());
        client.close_by = Clock::now() + kLastWordPatience;
        return;
    }
    Send(client, MessageWriter(OwnerKind::kWelcome)
                     .U32(pid)
                     .Text(Target())
                     .Text(name_)
                     .U8(takes_commands_ ? 1 : 0)
                     .Take());
    Send(client, MessageWriter(OwnerKind::kOnline).U8(online_ ? 1 : 0).Take());
}

void Owner::Carry(Client& client, const OwnerCommand& command) {
    std::string refusal;
    bool answered_now = true;
    switch (takes_commands_ ? command.kind : OwnerKind::kHello) {
        case OwnerKind::kHello:
            refusal = name_ + " only prints the target's output";
            break;
        case OwnerKind::kRun:
            refusal = RunFor(client, command);
            answered_now = false;
            break;
        case OwnerKind::kDumpMem:
        case OwnerKind::kDumpRegs:
            refusal = DumpFor(client, command);
            break;
        case OwnerKind::kReset:
            link_->Reset();
            break;
        case OwnerKind::kPowerOff:
            link_->PowerOff();
            break;
        case OwnerKind::kVu:
            link_->SetVu(command.start, command.unit);
            break;
        default:
            break;
    }
    Send(client, MessageWriter(OwnerKind::kAccepted).U32(command.id).Text(refusal).Take());
    if (refusal.empty() && answered_now) {
        Send(client, MessageWriter(OwnerKind::kResult)
                         .U32(command.id)
                         .I32(link_->LastCommandResult())
                         .Take());
    }
}

std::string Owner::RunFor(Client& client, const OwnerCommand& command) {
    if (command.file.empty() || command.file.front() != '/') {
        return "the file to run must be given by its absolute path";
    }
    std::string error;
    std::optional<std::string> named = name_file_ ? name_file_(command.file, &error) : command.file;
    if (!named) {
        return error;
    }
    const std::optional<ArgBlock> block = BuildArgvBlock(*named, command.words);
    if (!block) {
        return "the file's path and its arguments do not fit in the run's 256 bytes";
    }
    Client::Run run;
    run.id = command.id;
    run.load.Expect(*named);
    client.run = std::move(run);
    // The attached front end shows the load's progress and may end once it
    // is loaded, whether or not the owner resets before a run.
    if (!own_tracking_) {
        own_tracking_ = link_->TrackEveryRun();
    }
    link_->SetTrackEveryRun(true);
    if (command.iop.value_or(block->irx)) {
        link_->ExecIop(block->bytes.data(), block->argc);
    } else {
        link_->ExecEe(block->bytes.data(), block->argc);
    }
    return {};
}

std::string Owner::DumpFor(Client& client, const OwnerCommand& command) {
    if (command.file.empty() || command.file.front() != '/') {
        return "the dump's file must be given by its absolute path";
    }
    std::string error;
    std::optional<std::string> named = name_file_ ? name_file_(command.file, &error) : command.file;
    if (!named) {
        return error;
    }
    const bool memory = command.kind == OwnerKind::kDumpMem;
    replace_answer_ = command.replace;
    if (!memory && command.replace) {
        if (!own_append_) {
            own_append_ = link_->AppendRegisterDump();
        }
        link_->SetAppendRegisterDump(!*command.replace);
    }
    Client::Dump dump;
    dump.id = command.id;
    dump.ordered = memory ? kMemDumpOrdered : kRegDumpOrdered;
    dump.written_before = link_->DumpsWritten();
    dump.failed_before = link_->DumpsFailed();
    if (memory) {
        link_->DumpMem(HostPath(*named), command.address, command.bytes);
    } else {
        link_->DumpRegs(HostPath(*named), command.set);
    }
    if (link_->LastCommandResult() >= 0) {
        client.dump = dump;
    }
    return {};
}

void Owner::Follow(Client& client) {
    if (client.run) {
        Client::Run& run = *client.run;
        if (!run.left && !link_->RunPending()) {
            run.left = true;
            Send(client, MessageWriter(OwnerKind::kResult)
                             .U32(run.id)
                             .I32(link_->LastCommandResult())
                             .Take());
        }
        if (run.load.loaded()) {
            SendProgress(true);
            Send(client, MessageWriter(OwnerKind::kLoaded).U32(run.id).Take());
            client.run.reset();
        }
    }
    if (client.dump) {
        const Client::Dump& dump = *client.dump;
        std::optional<bool> written;
        if (link_->DumpsFailed() != dump.failed_before) {
            written = false;
        } else if (link_->DumpsWritten() != dump.written_before) {
            written = true;
        } else if (link_->Mode() != dump.ordered && !link_->DumpFileOpen()) {
            // The order held for the target's next open, which is over with
            // no file of the dump's held.
            written = false;
        }
        if (written) {
            Send(client,
                 MessageWriter(OwnerKind::kDumpEnded).U32(dump.id).U8(*written ? 1 : 0).Take());
            client.dump.reset();
        }
    }
}

void Owner::Send(Client& client, std::string message) {
    // A refused or dropped front end gets nothing after its last message.
    if (client.socket == platform::kNoSocket || (client.close_by && client.greeted)) {
        return;
    }
    if (client.queued + message.size() > kAttachedBacklog) {
        Drop(client, "it did not read the target's output fast enough");
        return;
    }
    client.queued += message.size();
    client.queue.push_back(std::move(message));
    if (client.queue.size() == 1) {
        Flush(client);
    }
}

void Owner::SendProgress(bool now) {
    if (!progress_ || (!now && Clock::now() < progress_sent_at_ + kProgressEvery)) {
        return;
    }
    const std::string message = EncodeLoadProgress(*progress_);
    progress_.reset();
    progress_sent_at_ = Clock::now();
    SendAll(message);
}

void Owner::SendAll(const std::string& message) {
    // What was said before this goes first: the progress held back.
    if (progress_ && static_cast<OwnerKind>(message[0]) != OwnerKind::kProgress) {
        SendProgress(true);
    }
    for (Client& client : clients_) {
        if (client.greeted && !client.close_by) {
            Send(client, message);
        }
    }
}

void Owner::Flush(Client& client) {
    while (client.socket != platform::kNoSocket && !client.queue.empty()) {
        const long sent = platform::SendMessage(client.socket, client.queue.front());
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (sent < 0) {
            Close(client);
            return;
        }
        client.queued -= client.queue.front().size();
        client.queue.pop_front();
    }
    if (client.close_by && client.greeted && client.queue.empty()) {
        Close(client);
    }
}

void Owner::Drop(Client& client, const std::string& why) {
    client.queue.clear();
    client.queued = 0;
    client.close_by = Clock::now() + kLastWordPatience;
    client.queue.push_back(MessageWriter(OwnerKind::kDropped).Text(why).Take());
    client.queued = client.queue.back().size();
}

void Owner::Close(Client& client) {
    if (client.socket != platform::kNoSocket) {
        platform::CloseSocket(client.socket);
        client.socket = platform::kNoSocket;
    }
}

void Owner::RemoveClosed() {
    clients_.remove_if([](const Client& client) { return client.socket == platform::kNoSocket; });
}

void Owner::AppendLine(const std::string& text) {
    own_.AppendLine(text);
    SendAll(MessageWriter(OwnerKind::kLine).Text(text).Take());
}

void Owner::AppendOutput(const std::string& text) {
    own_.AppendOutput(text);
}

void Owner::TargetText(std::string_view text) {
    own_.TargetText(text);
    SendAll(MessageWriter(OwnerKind::kOutput).Text(text).Take());
}

void Owner::ClearLog() {
    own_.ClearLog();
}

void Owner::SetOnline(bool online) {
    own_.SetOnline(online);
    // The link says it at every step; attached front ends hear of changes.
    if (online == online_) {
        return;
    }
    online_ = online;
    SendAll(MessageWriter(OwnerKind::kOnline).U8(online ? 1 : 0).Take());
}

void Owner::SetProgress(const LoadProgress& progress) {
    own_.SetProgress(progress);
    for (Client& client : clients_) {
        if (client.run) {
            client.run->load.Progress(*link_, progress);
        }
    }
    // A load's every read would wake each attached front end; they are
    // told its progress at the pace a progress line is drawn.
    progress_ = progress;
    SendProgress(false);
}

void Owner::SetSpeedText(const std::string& text) {
    own_.SetSpeedText(text);
}

void Owner::ShowSpeed(bool visible) {
    own_.ShowSpeed(visible);
    if (!visible) {
        for (Client& client : clients_) {
            if (client.run) {
                client.run->load.Ended(*link_);
            }
        }
    }
    if (visible != speed_shown_) {
        speed_shown_ = visible;
        SendAll(MessageWriter(OwnerKind::kShowSpeed).U8(visible ? 1 : 0).Take());
    }
}

void Owner::MessageBox(const std::string& caption, const std::string& text) {
    own_.MessageBox(caption, text);
    // The box of a failed open names only the error; an attached front end
    // is told the path the target asked for too.
    const std::string shown =
        text == kOpenFailedText ? "cannot open " + link_->OpenPath() + " for the target" : text;
    SendAll(MessageWriter(OwnerKind::kBox).Text(caption).Text(shown).Take());
}

bool Owner::AskYesNo(const std::string& caption, const std::string& text) {
    // The only question is whether a memory dump replaces an existing file:
    // an attached front end that ordered the dump settled it already.
    if (replace_answer_) {
        const bool replace = *replace_answer_;
        replace_answer_.reset();
        return replace;
    }
    return own_.AskYesNo(caption, text);
}

}  // namespace quorvel
