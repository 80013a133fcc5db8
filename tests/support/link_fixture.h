// A link controller wired to a recording surface and to raw loopback peers
// that stand in for the target on ports of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "link/brevok.h"
#include "loopback.h"
#include "recording_surface.h"

namespace quorvel::test {

class LinkFixture : public ::testing::Test {
  protected:
    LinkFixture()
        : ports{FreePort(true), FreePort(false), FreePort(false), "127.0.0.1"},
          network(surface, ports),
          link(surface, network) {
        link.SetTargetIp("127.0.0.1");
    }

    // The target's side: its request listener and its command port.
    void StartTarget() {
        listener = TcpListen(ports.request);
        commands = UdpBind(ports.command);
        ASSERT_TRUE(listener);
        ASSERT_TRUE(commands);
    }

    // Ticks until online; accepts the request connection on the target's side.
    void GoOnline() {
        StartTarget();
        for (int tick = 0; tick < 3; ++tick) {
            link.Poll();
        }
        ASSERT_TRUE(surface.online);
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    // Moves the link's clock on past the back-off under way, as if its
    // seconds had gone by.
    void PassBackoff() {
        link.clock = [clock = link.clock] { return BrevokInterface::Plus(clock(), kBackoffMs); };
    }

    // A request from the target, served as the poll loop would serve it.
    std::optional<std::vector<std::uint8_t>> Serve(const std::vector<std::uint8_t>& packet,
                                                   std::size_t reply_size) {
        if (!SendAll(request, packet)) {
            return std::nullopt;
        }
        return ServeAndReceive(reply_size);
    }

    // Runs the request service while `count` bytes of reply come in: a reply
    // larger than the socket takes at once leaves over several steps. Gives
    // up after a few seconds so a lost reply fails the test, not hangs it.
    std::optional<std::vector<std::uint8_t>> ServeAndReceive(std::size_t count) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            link.ServeRequest();
            if (!ReceiveSome(request, count - got.size(), 1, &got)) {
                return std::nullopt;
            }
        }
        return got.size() == count ? std::optional(got) : std::nullopt;
    }

    // Serves the next request once it has begun to arrive; gives up after
    // a few seconds so a lost packet fails the test instead of hanging it.
    bool ServeWhenReady() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (link.ServeRequest() == 1) {
                return true;
            }
        }
        return false;
    }

    RecordingSurface surface;
    NetPorts ports;
    PS2Network network;
    BrevokInterface link;
    Fd listener;
    Fd commands;
    Fd request;
};

}  // namespace quorvel::test
