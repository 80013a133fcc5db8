// What the commands ask of a link of their own: FILE named as the target
// will name it, the order given to the link once the target is reached,
// and what came of it.
#include <chrono>

#include "core/host_path.h"
#include "exit_codes.h"
#include "own_link.h"
#include "target_path.h"

namespace quorvel::cli {

std::optional<int> OwnLink::Prepare(const Invocation& invocation) {
    std::string error;
    const std::optional<std::string> path =
        TargetPath(invocation.file, options_.root.value_or(""), &error);
    if (!path) {
        surface_.Fail(error);
        return kExitUsage;
    }
    file_ = *path;
    if (invocation.command != Command::kRun) {
        return std::nullopt;
    }
    const std::optional<ArgBlock> block = BuildArgvBlock(file_, invocation.args);
    if (!block) {
        surface_.Fail(
            "the path and the arguments do not fit: with \"host:\" and a zero byte after each "
            "string they must fit in the 256-byte argument block");
        return kExitUsage;
    }
    program_ = Program{*block, options_.iop.value_or(block->irx)};
    // The run's load is followed (the progress line, --until-loaded)
    // whether or not the link resets the target first. Set before the link
    // takes a step, so an attached run the owner carries out meanwhile
    // hands the setting back as it found it.
    link_.SetTrackEveryRun(true);
    return std::nullopt;
}

void OwnLink::StartReaching() {
    if (surface_.online()) {
        return;
    }
    if (!reach_by_) {
        reach_by_ = Clock::now() + SecondsOf(options_.connect_timeout);
    }
    surface_.Say("connecting to " + target_.address + " (" + target_.from + ")");
}

void OwnLink::ExpectReset() {
    reach_by_ =
        Clock::now() + std::chrono::milliseconds(kBackoffMs) + SecondsOf(options_.connect_timeout);
    surface_.Say("waiting for the target to come back from its reset");
}

void OwnLink::Send(const Invocation& invocation, std::optional<bool> replace) {
    ordered_ = invocation.command;
    switch (invocation.command) {
        case Command::kRun:
            // A reset the setting asks for parks the run behind it, every
            // run alike.
            surface_.load().Expect(file_);
            if (program_->iop) {
                link_.ExecIop(program_->block.bytes.data(), program_->block.argc);
            } else {
                link_.ExecEe(program_->block.bytes.data(), program_->block.argc);
            }
            if (link_.RunPending()) {
                ExpectReset();
            }
            break;
        case Command::kServe:
        case Command::kLog:
            break;
        case Command::kReset:
            link_.Reset();
            break;
        case Command::kPowerOff:
            link_.PowerOff();
            break;
        case Command::kVu:
            link_.SetVu(invocation.vu_start, invocation.vu_unit);
            break;
        case Command::kDumpMem:
            link_.DumpMem(HostPath(file_), invocation.address,
                          static_cast<std::int32_t>(invocation.bytes), replace);
            FollowDump();
            break;
        case Command::kDumpRegs:
            link_.DumpRegs(HostPath(file_), invocation.set, replace);
            FollowDump();
            break;
    }
}

void OwnLink::FollowDump() {
    if (link_.LastCommandResult() < 0) {
        return;
    }
    dump_.emplace(link_);
}

std::optional<bool> OwnLink::Sent() const {
    // A run leaves once the link has sent it, at once or after the reset.
    if (ordered_ == Command::kRun && link_.RunPending()) {
        return std::nullopt;
    }
    return link_.LastCommandResult() >= 0;
}

std::optional<DumpEnd> OwnLink::DumpEnded() const {
    const std::optional<DumpFollow::End> end = dump_ ? dump_->Ended(link_) : std::nullopt;
    if (!end) {
        return std::nullopt;
    }
    return DumpEnd{*end == DumpFollow::End::kWritten,
                   *end == DumpFollow::End::kWritten ? std::string() : DumpEndText(*end)};
}

}  // namespace quorvel::cli
