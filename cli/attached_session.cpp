/*
 * Carries out one command through another process that already holds the link to the target. Each
 * command checks its input here, sends a request with Ask and waits in Drive, the one loop that
 * sleeps on signals, the owner's socket, the output queues and the watched file. Drive hands
 * incoming messages to Take, which shows them or stores them as answers, and on its next round
 * asks Ended and the caller's check whether to stop. Finish then closes the connection and writes
 * out what is still queued. Nothing runs concurrently within the class, so the answers need no
 * lock.
 */
#include "attached_session.h"

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/owner_messages.h"
#include "core/pc_path.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "link/brevok.h"
#include "link/console_text.h"
#include "platform/clock.h"
#include "platform/hostfile.h"
#include "rerun_watch.h"
#include "terminal_question.h"

namespace quorvel::cli {
namespace {

// Bounds the messages taken in one round, so that a flood from the owner cannot keep Drive from
// looking at signals, deadlines and the output queues.
constexpr int kMessagesPerWake = 256;
constexpr std::chrono::seconds kDumpPatience{60};
// How long Finish goes on writing to a reader that is slow or has stopped reading.
constexpr auto kDrainPatience = std::chrono::seconds(10);

AttachedSession::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<AttachedSession::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

// How long the owner may be away from the target while a command waits
// for it: --connect-timeout, and for a run the back-off of its reset too.
AttachedSession::Clock::duration Patience(double connect_timeout, bool run) {
    // With a connect timeout of 5 s, a reset gets 5 s and a run gets 5 s plus kBackoffMs.
    return Seconds(connect_timeout) +
           (run ? std::chrono::milliseconds(kBackoffMs) : std::chrono::milliseconds(0));
}

}  // namespace

AttachedSession::AttachedSession(const Options& options, TargetChoice target, OwnerClient& owner,
                                 const Streams& streams)
    : options_(options),
      target_(std::move(target)),
      owner_(owner),
      streams_(streams),
      surface_(options, streams) {
    if (options.timeout) {
        // The --timeout clock starts here, so it also covers the checks, any question at the
        // terminal and the wait for the owner.
        ends_at_ = Clock::now() + Seconds(*options.timeout);
    }
}

// Covers the paths that never reach Finish. Finish closes the connection as well, so Close has to
// bear a second call.
AttachedSession::~AttachedSession() {
    owner_.Close();
}

int AttachedSession::Carry(const Invocation& invocation) {
    const OwnerIdentity& owner = owner_.owner();
    surface_.Say("attached to " + owner.name + " (process " + std::to_string(owner.pid) +
                 "), which holds the link to " + owner.target + "; Ctrl-C detaches");
    switch (invocation.command) {
        case Command::kRun:
            return Run(invocation);
        case Command::kServe:
        // Serving and logging come to the same thing here: this end only prints what the owner
        // passes on.
        case Command::kLog:
            return Log();
        case Command::kReset:
        case Command::kPowerOff:
        case Command::kVu:
            return TargetCommand(invocation);
        case Command::kDumpMem:
        case Command::kDumpRegs:
            return Dump(invocation);
    }
    return kExitUsage;
}

// Sorts one message from the owner. The reader hands out fields in sequence, so each case must
// read them in the order they were sent. Answers carry the id of their command and count only when
// it is the one asked last; an unknown kind is ignored.
void AttachedSession::Take(const std::string& message) {
    MessageReader reader(message);
    if (!reader.kind()) {
        return;
    }
    switch (*reader.kind()) {
        case OwnerKind::kOutput: {
            const std::string text = reader.Text();
            if (options_.raw) {
                surface_.AppendOutput(text);
            } else if (const std::optional<std::string_view> shown = ConsoleText(text)) {
                surface_.AppendOutput(std::string(*shown));
            }
            break;
        }
        case OwnerKind::kLine:
            surface_.AppendLine(reader.Text());
            break;
        case OwnerKind::kBox: {
            // Read into a variable first, because C++ does not fix the order in which arguments
            // are evaluated and the two texts could be swapped.
            const std::string caption = reader.Text();
            surface_.MessageBox(caption, reader.Text());
            break;
        }
        case OwnerKind::kOnline:
            surface_.SetOnline(reader.U8() != 0);
            break;
        case OwnerKind::kProgress: {
            const LoadProgress progress = DecodeLoadProgress(reader);
            // Turned on by RunOnce, so a command that merely watches the target draws no bar for
            // loads it did not ask for.
            if (shows_progress_) {
                surface_.SetProgress(progress);
            }
            break;
        }
        case OwnerKind::kShowSpeed:
            if (shows_progress_) {
                surface_.ShowSpeed(reader.U8() != 0);
            }
            break;
        case OwnerKind::kAccepted:
            if (reader.U32() == asked_) {
                // The text is stored even when it is empty, which means the command was accepted;
                // Ask treats only a non-empty one as a refusal.
                answers_.refusal = reader.Text();
            }
            break;
        case OwnerKind::kResult:
            if (reader.U32() == asked_) {
                answers_.result = reader.I32();
            }
            break;
        case OwnerKind::kLoaded:
            // Once set it stays set: the test on the left comes first, so a later message about
            // another command cannot clear it.
            answers_.loaded = answers_.loaded || reader.U32() == asked_;
            break;
        case OwnerKind::kDumpEnded:
            if (reader.U32() == asked_) {
                answers_.dump_written = reader.U8() != 0;
                answers_.dump_end = reader.Text();
            }
            break;
        case OwnerKind::kWaiting:
            if (reader.U32() == asked_) {
                surface_.Say("the command " + reader.Text());
            }
            break;
        case OwnerKind::kDropped:
            // Only noted here. Ended turns it into a message and an exit code on the next round of
            // Drive.
            dropped_ = reader.Text();
            break;
        case OwnerKind::kDisplaced:
            taken_by_ = reader.Text();
            break;
        default:
            break;
    }
}

// Tells whether the command must stop for a reason outside its own work, and with which exit code.
// The order is the precedence: a signal comes before broken output, and a match in the output
// before the timeout, so a match found just as --timeout runs out still counts as a match. Some
// branches print their reason, so the caller should act on the first code it gets.
std::optional<int> AttachedSession::Ended() {
    if (signals_.first() != 0) {
        return ExitBySignal(signals_.first());
    }
    const OutputQueue& out = surface_.out();
    if (out.state() == OutputQueue::State::kBroken) {
        return kExitBrokenPipe;
    }
    if (out.state() == OutputQueue::State::kFailed) {
        surface_.Fail("cannot write the target's output to standard output: " +
                      platform::ErrorText(out.error()));
        return kExitOutputFailed;
    }
    if (dropped_) {
        surface_.Fail("the owner of the link detached this command: " + *dropped_);
        return kExitOutputFailed;
    }
    if (taken_by_) {
        surface_.Fail(*taken_by_ + " took the target from this run");
        return kExitTargetTaken;
    }
    // Under --watch a match ends only the run it came in, not the command.
    if (const std::optional<int> matched = surface_.matched(); matched && !options_.watch) {
        return matched;
    }
    if (ends_at_ && Clock::now() >= *ends_at_) {
        surface_.Fail("--timeout ran out");
        return kExitTimeout;
    }
    if (owner_.ended()) {
        const OwnerIdentity& owner = owner_.owner();
        surface_.Fail(owner.name + " (process " + std::to_string(owner.pid) +
                      "), which held the link, has ended");
        return kExitLogPortTaken;
    }
    return std::nullopt;
}

// Runs until Ended or `check` yields an exit code. Both are asked before each sleep, so whatever
// Take stored in the last round is judged at once. `give_up` only sets when to wake: deciding that
// time has run out is up to `check`.
int AttachedSession::Drive(const Check& check, std::optional<Clock::time_point> give_up) {
    for (;;) {
        if (const std::optional<int> end = Ended()) {
            return *end;
        }
        if (const std::optional<int> done = check()) {
            return *done;
        }
        surface_.Flush();
        std::optional<Clock::time_point> next = ends_at_;
        // A change that settled while nothing asked for it waits to be asked.
        std::optional<Clock::time_point> settles = watch_ != nullptr ? watch_->Due() : std::nullopt;
        // A time already past would make poll return at once, round after round, until something
        // asked for the change.
        if (settles && *settles <= Clock::now()) {
            settles.reset();
        }
        // The earliest deadline wins: with 30 s left of --timeout, 5 s to give up and a change
        // settling in 1 s, the loop sleeps 1 s. `wake_by_` is looked at anew each round because
        // `check` may move it, while `give_up` was copied when Drive was called.
        for (const std::optional<Clock::time_point>& deadline : {give_up, settles, wake_by_}) {
            if (deadline && (!next || *deadline < *next)) {
                next = deadline;
            }
        }
        // poll skips a negative descriptor, which takes a closed or failed queue out of the wait.
        // An open queue with nothing to write asks for no event, yet poll still reports an error
        // or hang-up on it, so a reader that went away is noticed.
        const auto watch = [](const OutputQueue& queue) {
            const bool open = queue.state() == OutputQueue::State::kOpen;
            return pollfd{open ? queue.watch_fd() : -1,
                          static_cast<short>(queue.pending() ? POLLOUT : 0), 0};
        };
        // The code below refers to these entries by index, so the order here and the count passed
        // to poll must change together with it.
        pollfd fds[] = {{signals_.fd(), POLLIN, 0},
                        {owner_.socket(), POLLIN, 0},
                        watch(surface_.out()),
                        watch(surface_.err()),
                        {watch_ != nullptr ? watch_->fd() : -1, POLLIN, 0}};
        // With no deadline at all the wait is unlimited, and only a descriptor can end it.
        poll(fds, 5, next ? platform::MillisecondsUntil(*next) : -1);
        if (fds[4].revents != 0) {
            watch_->Take(FileWatch::Clock::now());
        }
        if (fds[0].revents != 0) {
            signals_.Read();
        }
        surface_.out().Polled(fds[2].revents);
        surface_.err().Polled(fds[3].revents);
        for (int taken = 0; taken < kMessagesPerWake; ++taken) {
            const std::optional<std::string> message = owner_.Next();
            if (!message) {
                break;
            }
            Take(*message);
        }
    }
}

// Sends a command and waits for the owner's result. An exit code means the caller must stop and
// return it; an empty return lets it go on to look at the result. A negative result is not treated
// as a failure here, since what it means differs by command.
std::optional<int> AttachedSession::Ask(OwnerCommand& command) {
    // Cleared before sending, so that the result of an earlier run under --watch is not taken for
    // this one's.
    answers_ = {};
    if (!owner_.Ask(command)) {
        return Ended().value_or(kExitLogPortTaken);
    }
    // Early enough, although the command is already sent: answers are matched in Take, which runs
    // only from Drive below.
    asked_ = command.id;
    // The owner carries the command out once it is online with the target;
    // while it is not, this end's --connect-timeout runs.
    const Clock::duration patience =
        Patience(options_.connect_timeout, command.kind == OwnerKind::kRun);
    std::optional<Clock::time_point> give_up;
    const int code = Drive([&]() -> std::optional<int> {
        if (answers_.refusal && !answers_.refusal->empty()) {
            surface_.Fail("the owner of the link refused: " + *answers_.refusal);
            return kExitUsage;
        }
        if (answers_.result) {
            return kExitDone;
        }
        // The patience covers one unbroken absence. With 5 s of it, an owner offline from 0 s has
        // until 5 s; if it comes online at 3 s and drops out at 10 s, it has until 15 s.
        if (surface_.online()) {
            give_up.reset();
        } else if (!give_up) {
            give_up = Clock::now() + patience;
        } else if (Clock::now() >= *give_up) {
            surface_.Fail("the owner of the link has not reached " + target_.address + " within " +
                          std::to_string(options_.connect_timeout) + " s");
            return kExitUnreachable;
        }
        // Passed on through a member because this deadline appears, moves and vanishes while Drive
        // is running.
        wake_by_ = give_up;
        return std::nullopt;
    });
    // Otherwise a deadline left from this wait would go on waking the next Drive, which has no use
    // for it.
    wake_by_.reset();
    return code == kExitDone ? std::nullopt : std::optional(code);
}

int AttachedSession::Log() {
    surface_.Say("printing the output of " + target_.address);
    // This check never finishes, so the log runs until Ended finds a reason: a signal, a match,
    // the timeout or the loss of the owner.
    return Drive([] { return std::nullopt; });
}

// Checks the program and the folder once, then repeats RunOnce for as long as it asks to run
// again. What is prepared here, the path, the real root and the watch, is shared by each of those
// runs.
int AttachedSession::Run(const Invocation& invocation) {
    if (const std::string problem = ProgramProblem(invocation.file); !problem.empty()) {
        surface_.Fail(problem);
        return kExitUsage;
    }
    std::string error;
    const std::optional<std::string> file = PcPath(invocation.file, &error);
    if (!file) {
        surface_.Fail(error);
        return kExitUsage;
    }
    file_ = *file;
    // The owner compares the folder by its real path, as it serves its own.
    if (options_.root) {
        std::error_code failed;
        root_ = std::filesystem::canonical(*options_.root, failed).string();
        if (failed) {
            surface_.Fail("--root " + *options_.root + ": " + failed.message());
            return kExitUsage;
        }
    }
    std::unique_ptr<FileWatch> watch;
    if (options_.watch) {
        // Opened before the first run is sent, so a rebuild that happens while that run is
        // starting is seen too.
        watch = FileWatch::Open(file_, &error);
        if (!watch) {
            surface_.Fail(error);
            return kExitUsage;
        }
        watch_ = watch.get();
    }
    int code = kRunAgain;
    while (code == kRunAgain) {
        surface_.Rearm();
        code = RunOnce(invocation);
    }
    // `watch_` only borrows the object that `watch` owns, which is destroyed on return. Left set,
    // it would dangle in any later call of Drive.
    watch_ = nullptr;
    return code;
}

// Sends the program once and follows its output. It returns kRunAgain when the watched file calls
// for another run, and the command's final exit code otherwise.
int AttachedSession::RunOnce(const Invocation& invocation) {
    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.file = file_;
    run.words = invocation.args;
    run.iop = options_.iop;
    run.root = root_;
    run.reset = options_.reset;
    // Set before asking, as progress may arrive while Ask is still waiting for the result.
    shows_progress_ = true;
    std::optional<RerunWatch> rerun;
    if (watch_ != nullptr) {
        rerun.emplace(*watch_, surface_, invocation.file);
    }
    if (const std::optional<int> end = Ask(run)) {
        return *end;
    }
    if (*answers_.result < 0) {
        surface_.Fail("the run could not be sent to the target");
        return kExitTargetFailed;
    }
    return Drive([&]() -> std::optional<int> {
        // May already hold on the first check, if the load was reported during Ask. It is tested
        // ahead of the rerun, so with both options a finished load ends the command even when the
        // file has changed.
        if (options_.until_loaded && answers_.loaded) {
            surface_.Say("the target has loaded " + invocation.file);
            return kExitDone;
        }
        if (rerun && rerun->RunAgain(false)) {
            return kRunAgain;
        }
        return std::nullopt;
    });
}

int AttachedSession::TargetCommand(const Invocation& invocation) {
    OwnerCommand command;
    // Carry sends only reset, power-off and VU commands here, so whatever is neither of the first
    // two is the third.
    command.kind = invocation.command == Command::kReset      ? OwnerKind::kReset
                   : invocation.command == Command::kPowerOff ? OwnerKind::kPowerOff
                                                              : OwnerKind::kVu;
    command.start = invocation.vu_start;
    command.unit = invocation.vu_unit;
    if (const std::optional<int> end = Ask(command)) {
        return *end;
    }
    // These commands are over once the owner has answered; nothing more is awaited from the
    // target.
    return *answers_.result < 0 ? kExitTargetFailed : kExitDone;
}

// Works in two waits: Ask until the owner has answered the request, then Drive until it reports
// how the dump ended. Checks and the question about an existing file come first, so a refusal at
// the terminal sends nothing.
int AttachedSession::Dump(const Invocation& invocation) {
    bool exists = false;
    if (const std::string problem = DumpProblem(invocation.file, &exists); !problem.empty()) {
        surface_.Fail(problem);
        return kExitUsage;
    }
    std::string error;
    const std::optional<std::string> file = PcPath(invocation.file, &error);
    if (!file) {
        surface_.Fail(error);
        return kExitUsage;
    }
    // The owner cannot ask this terminal: the choice is made here first.
    std::optional<bool> replace;
    if (exists) {
        // Yields either the choice or an exit code, the latter when the question itself ended the
        // command. When there is no such file nobody is asked, and `replace` goes out empty
        // instead of as a yes or no.
        const std::variant<bool, int> chosen =
            ReplaceExisting(invocation, surface_, streams_, signals_, ends_at_);
        if (const int* end = std::get_if<int>(&chosen)) {
            return *end;
        }
        replace = std::get<bool>(chosen);
    }
    OwnerCommand dump;
    const bool memory = invocation.command == Command::kDumpMem;
    dump.kind = memory ? OwnerKind::kDumpMem : OwnerKind::kDumpRegs;
    dump.file = *file;
    dump.address = invocation.address;
    dump.bytes = static_cast<std::int32_t>(invocation.bytes);
    dump.set = invocation.set;
    dump.replace = replace;
    if (const std::optional<int> end = Ask(dump)) {
        return *end;
    }
    if (*answers_.result < 0) {
        return kExitTargetFailed;
    }
    surface_.Say("waiting for the target to write " + invocation.file);
    // Counted from the owner's answer, so time spent waiting for it to reach the target does not
    // shorten the 60 s.
    const Clock::time_point give_up = Clock::now() + kDumpPatience;
    return Drive(
        [&]() -> std::optional<int> {
            // Three states: empty while the dump is under way, true once it is written, false when
            // it ended without being written, with the reason in `dump_end`.
            if (answers_.dump_written) {
                if (!*answers_.dump_written) {
                    surface_.Fail(answers_.dump_end);
                }
                return *answers_.dump_written ? kExitDone : kExitTargetFailed;
            }
            if (!options_.timeout && Clock::now() >= give_up) {
                surface_.Fail("the target did not write the dump within 60 s");
                return kExitTargetFailed;
            }
            return std::nullopt;
        },
        give_up);
}

// Winds up after a command and returns the final exit code. The owner is let go first, so no new
// output can arrive while the queue drains.
int AttachedSession::Finish(int code) {
    owner_.Close();
    surface_.ShowSpeed(false);
    OutputQueue& out = surface_.out();
    const Clock::time_point give_up = Clock::now() + kDrainPatience;
    // Stops at the first of four things: nothing left to write, output broken or failed, a signal,
    // or 10 s gone. Without the last two, a reader that has stopped reading would hold the program
    // for good.
    while (out.pending() && out.state() == OutputQueue::State::kOpen && signals_.first() == 0 &&
           Clock::now() < give_up) {
        out.WriteSome();
        pollfd room{out.watch_fd(), POLLOUT, 0};
        // The signal descriptor is polled too, so Ctrl-C cuts the wait short instead of being
        // noticed only once there is room to write.
        pollfd both[] = {room, {signals_.fd(), POLLIN, 0}};
        poll(both, 2, platform::MillisecondsUntil(give_up));
        if (both[1].revents != 0) {
            signals_.Read();
        }
    }
    surface_.ReportDropped();
    surface_.Flush();
    // A signal during the drain replaces the command's own code, so an interrupted program does
    // not report that it finished normally.
    if (signals_.first() != 0) {
        return ExitBySignal(signals_.first());
    }
    return code;
}

}  // namespace quorvel::cli
