// What the commands ask of the owner of the link: FILE named as the owner
// compares it, the command asked for, and what the owner said of it.
#include <chrono>
#include <filesystem>

#include "attached_link.h"
#include "core/pc_path.h"
#include "exit_codes.h"
#include "link/brevok.h"

namespace quorvel::cli {
namespace {

// What the owner is asked to carry out: FILE by its absolute path, a run's
// --root by its real path, and a dump's answer for an existing FILE, since
// the owner cannot ask this terminal.
OwnerCommand CommandFor(const Invocation& invocation, const std::string& file,
                        const std::string& root, std::optional<bool> replace) {
    const Options& options = invocation.options;
    OwnerCommand command;
    switch (invocation.command) {
        case Command::kRun:
            command.kind = OwnerKind::kRun;
            command.file = file;
            command.words = invocation.args;
            command.iop = options.iop;
            command.root = root;
            command.reset = options.reset;
            break;
        case Command::kDumpMem:
        case Command::kDumpRegs:
            command.kind = invocation.command == Command::kDumpMem ? OwnerKind::kDumpMem
                                                                   : OwnerKind::kDumpRegs;
            command.file = file;
            command.address = invocation.address;
            command.bytes = static_cast<std::int32_t>(invocation.bytes);
            command.set = invocation.set;
            command.replace = replace;
            break;
        default:
            command.kind = invocation.command == Command::kReset      ? OwnerKind::kReset
                           : invocation.command == Command::kPowerOff ? OwnerKind::kPowerOff
                                                                      : OwnerKind::kVu;
            command.start = invocation.vu_start;
            command.unit = invocation.vu_unit;
            break;
    }
    return command;
}

}  // namespace

std::optional<int> AttachedLink::Prepare(const Invocation& invocation) {
    std::string error;
    const std::optional<std::string> file = PcPath(invocation.file, &error);
    if (!file) {
        surface_.Fail(error);
        return kExitUsage;
    }
    file_ = *file;
    // The owner compares the folder by its real path, as it serves its own.
    if (invocation.command == Command::kRun && options_.root) {
        std::error_code failed;
        root_ = std::filesystem::canonical(*options_.root, failed).string();
        if (failed) {
            surface_.Fail("--root " + *options_.root + ": " + failed.message());
            return kExitUsage;
        }
    }
    return std::nullopt;
}

void AttachedLink::Send(const Invocation& invocation, std::optional<bool> replace) {
    // Serving is the owner's: this end prints what it sends.
    if (invocation.command == Command::kServe || invocation.command == Command::kLog) {
        SayPrinting();
        return;
    }
    OwnerCommand command = CommandFor(invocation, file_, root_, replace);
    answers_ = {};
    give_up_.reset();
    patience_ = SecondsOf(options_.connect_timeout);
    if (command.kind == OwnerKind::kRun) {
        // Its load's progress is this end's to show, and it may wait out
        // the back-off of the target's reset too.
        shows_progress_ = true;
        patience_ += std::chrono::milliseconds(kBackoffMs);
    }
    if (!owner_.Ask(command)) {
        unheard_ = true;
        return;
    }
    asked_ = command.id;
    if (!surface_.online()) {
        give_up_ = Clock::now() + patience_;
    }
}

std::optional<int> AttachedLink::Answer() {
    // An owner that did not take the command has most likely ended, which
    // the end conditions say first.
    if (unheard_) {
        return kExitLogPortTaken;
    }
    if (Refused()) {
        surface_.Fail("the owner of the link refused: " + *answers_.refusal);
        return kExitUsage;
    }
    if (asked_ == 0 || answers_.result) {
        return kGoOn;
    }
    if (give_up_ && Clock::now() >= *give_up_) {
        surface_.Fail("the owner of the link has not reached " + target_.address + " within " +
                      std::to_string(options_.connect_timeout) + " s");
        return kExitUnreachable;
    }
    return std::nullopt;
}

std::optional<bool> AttachedLink::Sent() const {
    if (!answers_.result) {
        return std::nullopt;
    }
    return *answers_.result >= 0;
}

std::optional<DumpEnd> AttachedLink::DumpEnded() const {
    if (!answers_.dump_written) {
        return std::nullopt;
    }
    return DumpEnd{*answers_.dump_written, answers_.dump_end};
}

}  // namespace quorvel::cli
