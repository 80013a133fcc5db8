// The owner of the link on a local socket in a throw-away folder, served
// while a front end attaches to it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/owner.h"
#include "core/owner_client.h"
#include "loopback.h"
#include "recording_surface.h"
#include "temp_dir.h"

namespace quorvel::test {

class OwnerTest : public ::testing::Test {
  protected:
    OwnerTest()
        : ports{FreePort(true), FreePort(false), FreePort(false), "127.0.0.1"},
          owner(own, "quorvel-test"),
          network(owner, ports),
          link(owner, network) {
        link.SetTargetIp("127.0.0.1");
        owner.Attach(link);
        folder = dir.File("runtime");
    }

    // Serves the owner until `done`, for a second at most.
    template <typename Done>
    bool ServeUntil(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            owner.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Attaches while the owner serves: the hello needs the owner's turn.
    OwnerClient::Found AttachFor(OwnerClient& client, const std::string& target) {
        std::atomic<OwnerClient::Found> found = OwnerClient::Found::kNone;
        std::thread asker([&] {
            found =
                client.Attach(folder, target, "quorvel-cli test", std::chrono::milliseconds(2000));
        });
        ServeUntil([&] { return owner.attached() > 0; });
        for (int turn = 0; turn < 200 && found == OwnerClient::Found::kNone; ++turn) {
            owner.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        asker.join();
        return found;
    }

    TempDir dir;
    NetPorts ports;
    RecordingSurface own;
    Owner owner;
    PS2Network network;
    BrevokInterface link;
    std::string folder;
};

}  // namespace quorvel::test
