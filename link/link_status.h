#pragma once

#include <string>

namespace quorvel {

// What the link is doing, as the front ends show it.
enum class LinkState {
    kLogPortTaken,    // another program holds the log port; binding it is retried
    kConnecting,      // about to connect, or connecting, to the target
    kWaitingToRetry,  // backing off after a failed connect or a reset
    kOnline,          // both channels to the target are up
};

struct LinkStatus {
    LinkState state = LinkState::kConnecting;
    // Until the next attempt, rounded up, for the two states that retry.
    int seconds_left = 0;
    // The target's address: the one the channels are open or opening to,
    // else the one the next connect will use.
    std::string address;
    // A newly saved address that differs from the open channels' one: it is
    // used once they are opened again, after the next reset. Empty otherwise.
    std::string next_address;
};

}  // namespace quorvel
