/*
 * Keeps a stack of open frames, each with the counts of the link and the owner as they stood when
 * it began, and compares these with the counts at its end or while a box is open. Begin and End
 * must pair up, because End takes off the last frame without asking whether there is one. A broken
 * promise is reported through OwnerFault.
 */
#include "owner_watch.h"

#include <algorithm>
#include <string>

#include "owner_fault.h"

namespace quorvel::fuzz {
namespace {

std::string Number(std::size_t value) {
    return std::to_string(value);
}

}  // namespace

// Looks through the whole stack, since a turn or a button press may have begun on top of the box.
bool Watch::in_box() const {
    return std::any_of(open_.begin(), open_.end(),
                       [](const Open& open) { return open.frame == Frame::kBox; });
}

// Take hands over only what came since the last call, so this must run before the stack changes or
// the commands go to the wrong frame.
void Watch::Drain() {
    const Commands sent = target_.Take();
    if (open_.empty()) {
        if (sent.ordered() + sent.exec > 0) {
            OwnerFault("a command reached the target outside any turn or button press");
        }
        return;
    }
    open_.back().sent += sent;
}

void Watch::Begin(Frame frame) {
    Drain();
    Open open;
    open.frame = frame;
    // Asked before the push, so a box does not count as nested in itself.
    open.nested = in_box();
    open.online = own_.online;
    // Kept from the start, because a parked run may leave during the turn and the end state would
    // no longer show it.
    open.pending = link_.RunPending();
    open.taken = link_.TargetTaken();
    open.dumps = link_.DumpsOrdered();
    open.attached = owner_.attached();
    open.waiting = owner_.waiting();
    open_.push_back(open);
}

void Watch::End() {
    Drain();
    const Open open = open_.back();
    open_.pop_back();
    switch (open.frame) {
        case Frame::kTurn:
            EndTurn(open);
            break;
        case Frame::kBox:
            CheckUnchanged(open, "while a box was open");
            // What a turn begun inside the box sends is booked to that turn, so here even a single
            // run is a fault.
            if (open.sent.ordered() + open.sent.exec > 0) {
                OwnerFault("a command reached the target while a box was open");
            }
            break;
        case Frame::kOwnAction:
            break;  // the own front end's buttons may do anything
    }
}

// A command carried out shows as a command at the target, or in the link's
// count of commands that took the target or ordered a dump (a send that
// fails reaches no target, but is counted). A run parked behind its reset
// leaves by itself once the target is back, in any step.
void Watch::EndTurn(const Open& turn) {
    const std::uint32_t taken = link_.TargetTaken() - turn.taken;
    const std::uint32_t dumps = link_.DumpsOrdered() - turn.dumps;
    // Compared apart from ordered() and not added to it: a command seen both by the link and at
    // the target would otherwise count twice.
    const std::size_t carried = taken + dumps + static_cast<std::size_t>(turn.sent.vu);
    const char* held_by = turn.nested    ? "inside a box"
                          : !turn.online ? "while the link was offline"
                          : turn.pending ? "while a run waited for the target's reset"
                                         : nullptr;
    if (held_by != nullptr) {
        if (carried > 0 || turn.sent.ordered() > 0) {
            OwnerFault(std::string("an attached front end's command was carried out ") + held_by +
                       " (taken " + Number(taken) + ", dumps " + Number(dumps) + ", commands " +
                       Number(turn.sent.ordered()) + ")");
        }
        // Tests `pending` itself, not the reason named above: a nested turn that began with a run
        // parked may still send that one run.
        if (turn.sent.exec > (turn.pending ? 1 : 0)) {
            OwnerFault(std::string("a run reached the target ") + held_by);
        }
        return;
    }
    if (carried > 1 || turn.sent.ordered() > 1 || turn.sent.exec > 1) {
        OwnerFault("more than one command was carried out in one turn (taken " + Number(taken) +
                   ", dumps " + Number(dumps) + ", commands " + Number(turn.sent.ordered()) +
                   ", runs " + Number(turn.sent.exec) + ")");
    }
}

// Compares with the present counts, so InBox also catches a change that is undone before the box
// closes.
void Watch::CheckUnchanged(const Open& box, const char* when) {
    if (owner_.attached() != box.attached) {
        OwnerFault(std::string("the owner took or forgot a front end ") + when + " (" +
                   Number(box.attached) + " attached, then " + Number(owner_.attached()) + ")");
    }
    if (owner_.waiting() != box.waiting) {
        OwnerFault(std::string("the queue of commands changed ") + when + " (" +
                   Number(box.waiting) + " waiting, then " + Number(owner_.waiting()) + ")");
    }
    if (link_.TargetTaken() != box.taken || link_.DumpsOrdered() != box.dumps) {
        OwnerFault(std::string("a command was carried out ") + when);
    }
}

void Watch::InBox() {
    // Stops at the innermost box, and does nothing when none is open.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (it->frame == Frame::kBox) {
            CheckUnchanged(*it, "while a box was open");
            return;
        }
    }
}

void Watch::AtRest(std::size_t most) {
    // This ceiling does not depend on the caller's `most`.
    if (owner_.waiting() > kMostWaitingCommands * kMostAttached) {
        OwnerFault(Number(owner_.waiting()) + " commands wait, more than " + Number(kMostAttached) +
                   " front ends at their limit of " + Number(kMostWaitingCommands) + " may ask");
    }
    if (owner_.waiting() > most) {
        OwnerFault(Number(owner_.waiting()) + " commands wait, more than the " + Number(most) +
                   " the front ends asked and have not seen carried out or refused: one that "
                   "left has commands waiting that it did not hand over");
    }
}

}  // namespace quorvel::fuzz
