// What attached front ends ask of the link: checked when asked, queued, and
// carried out one at a time between steps, when the owner's own front end
// could do the same by its button.
#include <algorithm>

#include "core/arg_block.h"
#include "core/host_path.h"
#include "core/owner.h"
#include "link/link_mode.h"
#include "platform/process.h"

namespace quorvel {

void Owner::Ask(FrontEnds::FrontEnd& front_end, const OwnerCommand& command) {
    // Nothing of the link's: done at once, online or not.
    if (command.kind == OwnerKind::kShow) {
        front_ends_.Send(front_end, MessageWriter(OwnerKind::kAccepted)
                                        .U32(command.id)
                                        .Text(own_.Present() ? "" : "it has no window")
                                        .Take());
        return;
    }
    std::string file;
    std::string refusal = Check(command, &file);
    const auto asked_before = std::count_if(waiting_.begin(), waiting_.end(), [&](const Asked& a) {
        return a.front_end == front_end.key;
    });
    if (refusal.empty() && static_cast<std::size_t>(asked_before) >= kMostWaitingCommands) {
        refusal = "it has " + std::to_string(kMostWaitingCommands) + " commands waiting already";
    }
    front_ends_.Send(front_end,
                     MessageWriter(OwnerKind::kAccepted).U32(command.id).Text(refusal).Take());
    if (refusal.empty()) {
        waiting_.push_back({front_end.key, command, attached_[front_end.key].who, file, {}});
    }
}

std::string Owner::Check(const OwnerCommand& command, std::string* file) const {
    const bool run = command.kind == OwnerKind::kRun;
    if (!run && command.kind != OwnerKind::kDumpMem && command.kind != OwnerKind::kDumpRegs) {
        return {};
    }
    if (command.file.empty() || command.file.front() != '/') {
        return run ? "the file to run must be given by its absolute path"
                   : "the dump's file must be given by its absolute path";
    }
    if (run) {
        if (const std::string refusal = CheckRoot(command.root); !refusal.empty()) {
            return refusal;
        }
    }
    std::string error;
    const std::optional<std::string> named =
        name_file_ ? name_file_(command.file, &error) : command.file;
    if (!named) {
        return error;
    }
    if (run && !BuildArgvBlock(*named, command.words)) {
        return "the file's path and its arguments do not fit in the run's 256 bytes";
    }
    *file = *named;
    return {};
}

// A run confined to a folder is carried out only by an owner that serves
// that folder alone: the link has one file service for every front end.
std::string Owner::CheckRoot(const std::string& root) const {
    if (root.empty() || root == served_root_) {
        return {};
    }
    const std::string owner = name_ + " (process " + std::to_string(platform::ThisProcess()) + ")";
    if (served_root_.empty()) {
        return owner + " serves the target the whole file system, so it cannot serve this run " +
               root + " alone: leave out --root, or run the command while no other Quorvel " +
               "holds the link";
    }
    return owner + " serves the target " + served_root_ + " alone, not " + root;
}

// Why the command at the head of the queue cannot go now, or nothing.
std::string Owner::WaitsFor() const {
    if (!online_) {
        return "waits for " + Who(kOwnFrontEnd) + " to reach " + Target();
    }
    if (link_->RunPending()) {
        return "waits for the run that waits for the target's reset";
    }
    return {};
}

void Owner::SayWhatWaits() {
    const std::string why = WaitsFor();
    if (why.empty()) {
        return;
    }
    for (Asked& asked : waiting_) {
        if (asked.said != why) {
            asked.said = why;
            Answer(asked.front_end,
                   MessageWriter(OwnerKind::kWaiting).U32(asked.command.id).Text(why).Take());
        }
    }
}

// One command a turn, as one button press: the link gets its steps before
// the next, and a command that takes the link offline holds the rest back.
void Owner::CarryNext() {
    if (waiting_.empty() || !WaitsFor().empty()) {
        return;
    }
    const Asked asked = std::move(waiting_.front());
    waiting_.pop_front();
    Carry(asked);
}

void Owner::Carry(const Asked& asked) {
    const auto found = attached_.find(asked.front_end);
    Attached* attached = found != attached_.end() ? &found->second : nullptr;
    const OwnerCommand& command = asked.command;
    switch (command.kind) {
        case OwnerKind::kRun:
            CarryRun(asked, attached);
            break;
        case OwnerKind::kDumpMem:
        case OwnerKind::kDumpRegs:
            CarryDump(asked, attached);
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
    if (command.kind != OwnerKind::kRun) {
        Answer(asked.front_end, MessageWriter(OwnerKind::kResult)
                                    .U32(command.id)
                                    .I32(link_->LastCommandResult())
                                    .Take());
    }
    NoteTargetTaken(asked.front_end, asked.who);
}

void Owner::CarryRun(const Asked& asked, Attached* attached) {
    const OwnerCommand& command = asked.command;
    const std::optional<ArgBlock> block = BuildArgvBlock(asked.file, command.words);
    if (attached != nullptr) {
        Attached::Run run;
        run.id = command.id;
        run.load.Expect(asked.file);
        attached->run = std::move(run);
        // The attached front end shows the load's progress and may end once
        // it is loaded, whether or not the owner resets before a run.
        if (!own_tracking_) {
            own_tracking_ = link_->TrackEveryRun();
        }
        link_->SetTrackEveryRun(true);
    }
    // --reset or --no-reset holds for this run alone.
    const bool own_reset = link_->ResetForElfIrx();
    if (command.reset) {
        link_->ApplySettings({.reset_for_elf_irx = *command.reset});
    }
    if (command.iop.value_or(block->irx)) {
        link_->ExecIop(block->bytes.data(), block->argc);
    } else {
        link_->ExecEe(block->bytes.data(), block->argc);
    }
    link_->ApplySettings({.reset_for_elf_irx = own_reset});
    if (link_->RunPending()) {
        parked_for_ = asked.front_end;
        // A run handed over for good is the owner's once it is asked; any
        // other is withdrawn if its front end leaves while it is parked.
        parked_stays_ = command.stays;
    }
}

void Owner::CarryDump(const Asked& asked, Attached* attached) {
    const OwnerCommand& command = asked.command;
    const bool memory = command.kind == OwnerKind::kDumpMem;
    // The own user is never asked about another's dump, nor its setting
    // used: one whose front end gave no answer (its file did not exist yet)
    // is added to the file, so nothing in it is lost.
    const bool replace = command.replace.value_or(false);
    if (memory) {
        link_->DumpMem(HostPath(asked.file), command.address, command.bytes, replace);
    } else {
        link_->DumpRegs(HostPath(asked.file), command.set, replace);
    }
    if (attached != nullptr && link_->LastCommandResult() >= 0) {
        attached->dump = Attached::Dump{command.id, DumpFollow(*link_)};
    }
}

// Whoever took the target last has its run; a run under way that another
// front end's command takes the target from is told who took it.
void Owner::NoteOwnTargetTaken() {
    if (link_->TargetTaken() != taken_seen_) {
        NoteTargetTaken(kOwnFrontEnd, Who(kOwnFrontEnd));
    }
}

void Owner::NoteTargetTaken(std::uint32_t by, const std::string& who) {
    const std::uint32_t taken = link_->TargetTaken();
    if (taken == taken_seen_) {
        return;
    }
    taken_seen_ = taken;
    if (holder_ != kNobody && holder_ != by) {
        AppendLine(who + " took the target from the run of " + holder_who_);
        if (holder_ == kOwnFrontEnd) {
            own_run_taken_by_ = who;
        } else {
            Answer(holder_, MessageWriter(OwnerKind::kDisplaced).Text(who).Take());
            if (const auto it = attached_.find(holder_); it != attached_.end()) {
                it->second.run.reset();
            }
        }
    }
    holder_ = by;
    holder_who_ = who;
}

void Owner::Follow(std::uint32_t key, Attached& attached) {
    if (attached.run) {
        Attached::Run& run = *attached.run;
        if (!run.left && !(parked_for_ == key && link_->RunPending())) {
            run.left = true;
            Answer(key, MessageWriter(OwnerKind::kResult)
                            .U32(run.id)
                            .I32(link_->LastCommandResult())
                            .Take());
        }
        if (run.load.loaded()) {
            SendProgress(true);
            Answer(key, MessageWriter(OwnerKind::kLoaded).U32(run.id).Take());
            attached.run.reset();
        }
    }
    if (attached.dump) {
        if (const std::optional<DumpFollow::End> end = attached.dump->follow.Ended(*link_)) {
            Answer(key, MessageWriter(OwnerKind::kDumpEnded)
                            .U32(attached.dump->id)
                            .U8(*end == DumpFollow::End::kWritten ? 1 : 0)
                            .Text(DumpEndText(*end))
                            .Take());
            attached.dump.reset();
        }
    }
}

void Owner::EndTracking() {
    const bool runs = std::any_of(attached_.begin(), attached_.end(),
                                  [](const auto& entry) { return entry.second.run.has_value(); });
    if (!runs && own_tracking_) {
        link_->SetTrackEveryRun(*own_tracking_);
        own_tracking_.reset();
    }
}

}  // namespace quorvel
