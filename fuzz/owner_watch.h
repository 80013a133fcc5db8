// The owner's promises about the link, checked around every turn of the
// driver, every box and every press of the own front end's buttons: what an
// attached front end asks is carried out one command a turn, only online
// and with no run parked behind its reset, and never while a box is open;
// a box's loop forgets no front end and changes no queue; the queue of
// commands stays within what the attached front ends may ask, and holds
// nothing of a front end that left but what it handed over for good.
#pragma once

#include <cstdint>
#include <vector>

#include "core/owner.h"
#include "link/brevok.h"
#include "own_front_end.h"
#include "owner_target.h"

namespace quorvel::fuzz {

class Watch {
  public:
    enum class Frame {
        kTurn,       // a run of the driver, as the event loop makes it
        kOwnAction,  // a button of the own front end
        kBox,        // a box of the own front end, open
    };

    Watch(const BrevokInterface& link, const Owner& owner, Target& target, const OwnFrontEnd& own)
        : link_(link), owner_(owner), target_(target), own_(own) {}

    void Begin(Frame frame);
    // Ends the innermost frame and checks it.
    void End();
    // Inside a box, after each op: nothing a box's loop may not do was done.
    void InBox();
    // Between the ops outside boxes: at most `most` commands may wait, what
    // the front ends may still have waiting as far as they know.
    void AtRest(std::size_t most);
    bool in_box() const;

  private:
    struct Open {
        Frame frame;
        bool nested = false;  // inside a box
        bool online = false;
        bool pending = false;
        std::uint32_t taken = 0;
        std::uint32_t dumps = 0;
        std::size_t attached = 0;
        std::size_t waiting = 0;
        Commands sent;
    };
    // What reached the target goes to the innermost frame.
    void Drain();
    void EndTurn(const Open& turn);
    void CheckUnchanged(const Open& box, const char* when);

    const BrevokInterface& link_;
    const Owner& owner_;
    Target& target_;
    const OwnFrontEnd& own_;
    std::vector<Open> open_;
};

}  // namespace quorvel::fuzz
