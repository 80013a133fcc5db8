// One conversation with a real owner: the owner of a link listening in the
// shared folder, its link against the target on loopback, the driver that
// runs both as an event loop does, and a few front ends attached over the
// owner's socket. The input's ops are carried out in order; a box the own
// front end shows runs the next ops inside it, as the window's event loop
// goes on while a box is open, until an op closes it.
#pragma once

#include <cstdint>
#include <span>

#include "core/driver.h"
#include "core/owner.h"
#include "link/brevok.h"
#include "own_front_end.h"
#include "owner_clients.h"
#include "owner_input.h"
#include "owner_target.h"
#include "owner_watch.h"
#include "owner_world.h"

namespace quorvel::fuzz {

class Conversation {
  public:
    Conversation(World& world, std::span<const std::uint8_t> input);
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // Carries out the ops, lets what they asked go on a few turns, and has
    // every front end leave; the owner must then let all of them go.
    void Run();

  private:
    void Setup(std::uint8_t setup);
    // Ops until the input ends or, inside a box, one closes it: the box's
    // answer.
    bool RunOps();
    void Do(std::uint8_t op);
    // One run of the driver; past the conversation's budget only `always`
    // ones run.
    void Turn(bool always = false);
    bool Box(bool question);
    void Own(std::uint8_t action);
    void AskTarget(std::uint8_t action);
    void Flood(int rounds);
    void ClientOp(int kind, int slot, int flags);
    void SayWhole(int slot, const std::string& message);
    void Finish();

    World& world_;
    Input input_;
    std::int32_t now_ = 1000000;
    std::int64_t paused_ = 0;
    long clock_reads_ = 0;
    OwnFrontEnd own_;
    Owner owner_;
    PS2Network network_;
    BrevokInterface link_;
    Driver driver_;
    Target target_;
    Clients clients_;
    Watch watch_;
    Driver::Wait wait_;
    bool ready_ = false;
    int depth_ = 0;
    int turns_ = 0;
    std::size_t flooded_ = 0;
    // The dump order of the own front end that its user is asked about,
    // and whether the own front end asks a question of its own now.
    std::uint32_t own_dump_ = 0;
    bool own_question_ = false;
    // Each op and the state after it go to stderr, for writing seeds and
    // reading a finding.
    bool trace_ = false;
};

}  // namespace quorvel::fuzz
