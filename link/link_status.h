#pragma once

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
};

}  // namespace quorvel
