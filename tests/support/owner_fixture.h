// The owner of a link, driven as a front end's event loop drives it, with
// front ends attached over its real local socket in a throw-away folder and
// a raw target peer on loopback that brings the link online.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/driver.h"
#include "core/owner.h"
#include "core/owner_client.h"
#include "core/wait_loop.h"
#include "loopback.h"
#include "recording_surface.h"
#include "requests.h"
#include "temp_dir.h"

namespace quorvel::test {

// One attached front end and every message the owner sent it, in order.
struct Asker {
    OwnerClient client;
    std::vector<std::string> heard;

    void Hear() {
        while (std::optional<std::string> message = client.Next()) {
            heard.push_back(std::move(*message));
        }
    }
    // The first message of `kind` about command `id`, read up to its id.
    std::optional<MessageReader> About(OwnerKind kind, std::uint32_t id) const {
        for (const std::string& message : heard) {
            MessageReader reader(message);
            if (reader.kind() == kind && reader.U32() == id) {
                return reader;
            }
        }
        return std::nullopt;
    }
    // The texts of the messages of `kind` that hold one text first: lines,
    // displacements, drops.
    std::vector<std::string> Texts(OwnerKind kind) const {
        std::vector<std::string> texts;
        for (const std::string& message : heard) {
            MessageReader reader(message);
            if (reader.kind() == kind) {
                texts.push_back(reader.Text());
            }
        }
        return texts;
    }
    std::size_t Count(OwnerKind kind) const {
        std::size_t count = 0;
        for (const std::string& message : heard) {
            count += MessageReader(message).kind() == kind ? 1 : 0;
        }
        return count;
    }
};

inline OwnerCommand ResetCommand() {
    OwnerCommand reset;
    reset.kind = OwnerKind::kReset;
    return reset;
}

inline OwnerCommand RunCommand(const std::string& file) {
    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.file = file;
    return run;
}

inline OwnerCommand DumpCommand(OwnerKind kind, const std::string& file,
                                std::optional<bool> replace) {
    OwnerCommand dump;
    dump.kind = kind;
    dump.file = file;
    dump.bytes = 16;
    dump.replace = replace;
    return dump;
}

// Ports of the test's own. Two free ports asked in a row may be one: the
// target's command port would then take the link's log port from it.
inline NetPorts LoopbackPorts() {
    NetPorts ports{FreePort(true), FreePort(false), FreePort(false), "127.0.0.1"};
    while (ports.command == ports.log) {
        ports.command = FreePort(false);
    }
    return ports;
}

class OwnerFixture : public ::testing::Test {
  protected:
    OwnerFixture()
        : ports(LoopbackPorts()),
          owner(own, "quorvel-test"),
          network(owner, ports),
          link(owner, network),
          driver(link),
          folder(dir.File("runtime")) {
        link.SetTargetIp("127.0.0.1");
        owner.Attach(link);
        driver.SetOwner(&owner);
    }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    }

    // Runs the driver as a front end without a toolkit does, sleeping at
    // most `sleep_cap_ms` at a time, until `done` holds after a run or
    // `limit` has passed. `ready`: a watched socket is ready for the first.
    template <class Done>
    bool Drive(Done done, std::chrono::milliseconds limit = std::chrono::seconds(2),
               bool ready = false) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // A run after the limit is too late, whatever it brings.
            const bool in_time = std::chrono::steady_clock::now() < end;
            const Driver::Wait wait = driver.Run(ready);
            if (done() || !in_time) {
                return in_time;
            }
            ready = SleepOn(wait, -1, sleep_cap_ms).sockets;
        }
    }

    // The target's side starts, and the link comes online.
    void GoOnline() {
        listener = TcpListen(ports.request);
        commands = UdpBind(ports.command);
        ASSERT_TRUE(listener);
        ASSERT_TRUE(commands);
        link.EnablePoll(true);
        ASSERT_TRUE(Drive([&] { return own.online; }))
            << (own.boxes.empty() ? "" : own.boxes.back().caption + ": " + own.boxes.back().text);
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    // Attaches while the owner is driven: the hello needs the owner's turn.
    // `owner_late` holds that turn back, as another process's may be.
    void Attach(Asker& asker, const std::string& name,
                OwnerClient::Found expected = OwnerClient::Found::kAttached,
                std::chrono::milliseconds owner_late = std::chrono::milliseconds(0)) {
        std::atomic<bool> done = false;
        OwnerClient::Found found = OwnerClient::Found::kNone;
        std::thread attaching([&] {
            found = asker.client.Attach(folder, "127.0.0.1", name, std::chrono::seconds(2));
            done = true;
        });
        std::this_thread::sleep_for(owner_late);
        Drive([&] { return done.load(); }, std::chrono::seconds(3));
        attaching.join();
        ASSERT_EQ(found, expected) << asker.client.refusal();
    }

    // A request of the target's, served by the driven link; its reply. The
    // driver runs first as the request's arrival wakes it, before anything
    // else may.
    std::optional<Bytes> TargetAsks(const Bytes& packet, std::size_t reply_size = 10) {
        if (!SendAll(request, packet)) {
            return std::nullopt;
        }
        Bytes got;
        const bool whole = Drive(
            [&] {
                return ReceiveSome(request, reply_size - got.size(), 0, &got) &&
                       got.size() >= reply_size;
            },
            std::chrono::seconds(2), true);
        return whole ? std::optional(got) : std::nullopt;
    }

    // The target writes a dump's file as its loader does: open, write, close.
    void TargetWritesDump(const std::string& path, const std::string& content) {
        constexpr std::uint32_t kWriteCreate = 0x0202;
        const std::optional<Bytes> opened = TargetAsks(OpenRequest(path, kWriteCreate));
        ASSERT_TRUE(opened);
        const std::int32_t fd = Result(*opened);
        ASSERT_GE(fd, 0);
        const std::optional<Bytes> wrote =
            TargetAsks(WriteRequest(fd, Bytes(content.begin(), content.end())));
        ASSERT_TRUE(wrote);
        EXPECT_EQ(Result(*wrote), static_cast<std::int32_t>(content.size()));
        ASSERT_TRUE(TargetAsks(CloseRequest(fd)));
    }

    // How the owner names a front end of this process to the others.
    static std::string Who(const std::string& name) {
        return name + " (process " + std::to_string(getpid()) + ")";
    }

    TempDir dir;
    NetPorts ports;
    RecordingSurface own;
    Owner owner;
    PS2Network network;
    BrevokInterface link;
    Driver driver;
    std::string folder;
    int sleep_cap_ms = 5;
    Fd listener;
    Fd commands;
    Fd request;
};

}  // namespace quorvel::test
