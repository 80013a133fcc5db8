// libFuzzer target of the request service. An input is one byte that sets up
// the link (the operation last ordered, the switches, the answer to the
// overwrite question, whether the target takes replies) and then the target's side of one request
// connection, which the real link serves in-process over a socket pair until the stream ends and it
// drops the connection. Every served request is checked against what the target is owed, every file
// the target opens must lie inside the sandbox folder, and an input must leave no descriptor open
// behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "channel.h"
#include "descriptors.h"
#include "fuzz_surface.h"
#include "link/brevok.h"
#include "sandbox.h"
#include "stream_check.h"

namespace quorvel::fuzz {
namespace {

// The link's clock moves this far each time it is read, so each request
// finds a fresh deadline ahead, and a wait on a full socket (which the
// buffers rule out) would give up after a few slices, not five seconds.
constexpr std::int32_t kClockStepMs = 250;

struct Setup {
    std::int32_t mode;
    bool reset_for_elf_irx;
    bool program_started;
    // The target takes no replies: every reply fails to go out.
    bool deaf;
    bool answer;
    bool alternate;
};

Setup SetupFrom(std::uint8_t byte) {
    return {byte & 7,           (byte & 0x08) != 0, (byte & 0x10) != 0,
            (byte & 0x20) != 0, (byte & 0x40) != 0, (byte & 0x80) != 0};
}

[[noreturn]] void Fault(const std::string& what, std::size_t at) {
    std::fprintf(stderr, "request service fault at stream byte %zu: %s\n", at, what.c_str());
    std::abort();
}

Sandbox& TheSandbox() {
    static Sandbox sandbox;
    return sandbox;
}

// The descriptor a served open handed to the target, if it handed one.
std::optional<int> Opened(std::span<const std::uint8_t> stream, const Served& served) {
    if (served.dropped || served.replies.size() < length::kReply ||
        GetBe32(stream.data() + served.at) != code::kOpen) {
        return std::nullopt;
    }
    const auto fd = static_cast<std::int32_t>(GetBe32(served.replies.data() + 6));
    return fd >= 0 ? std::optional<int>(fd) : std::nullopt;
}

// The path of a served dopen, when the request was one.
std::optional<std::string> Listed(std::span<const std::uint8_t> stream, const Served& served) {
    if (served.dropped || GetBe32(stream.data() + served.at) != code::kDopen) {
        return std::nullopt;
    }
    const auto* field = reinterpret_cast<const char*>(stream.data() + served.at + kHeaderSize + 4);
    return std::string(field, strnlen(field, kPathField));
}

void Serve(std::span<const std::uint8_t> stream, const Setup& setup) {
    FuzzSurface surface(setup.answer, setup.alternate);
    Channel channel;
    PS2Network network(surface);
    auto link = std::make_unique<BrevokInterface>(surface, network);
    std::string error;
    auto fs = platform::HostFs::Confined(TheSandbox().root(), &error);
    if (!fs) {
        Fault(error, 0);
    }
    link->host_fs = std::move(*fs);
    std::int32_t now = 0;
    link->clock = [&now] { return now += kClockStepMs; };
    link->mode = setup.mode;
    link->reset_for_elf_irx = setup.reset_for_elf_irx ? 1 : 0;
    link->program_started = setup.program_started ? 1 : 0;
    network.sock_request = channel.link_end();
    network.request_open = 1;
    network.sock_command = channel.command_socket();
    network.command_open = 1;

    channel.Send(stream.data(), stream.size());
    if (setup.deaf) {
        channel.StopReading();
    }
    // Every request kept takes at least its header, so the stream runs out
    // after this many, and the next call must drop the connection.
    const std::size_t bound = stream.size() / kHeaderSize + 2;
    std::size_t at = 0;
    for (std::size_t call = 0; network.request_open != 0; ++call) {
        if (call == bound) {
            Fault("the link keeps the connection after the stream ended", at);
        }
        Served served;
        served.at = at;
        served.deaf = setup.deaf;
        const auto fd = RequestFd(stream, at);
        served.target_fd = fd && link->target_fds.count(*fd) != 0;
        if (link->ServeRequest() == 0) {
            Fault("nothing was served although the stream was not read to its end", at);
        }
        served.dropped = network.request_open == 0;
        served.taken = served.dropped ? 0 : stream.size() - channel.Unread() - at;
        served.replies = channel.Drain();
        if (const std::string fault = CheckServed(stream, served, link->target_fds);
            !fault.empty()) {
            Fault(fault, at);
        }
        if (const auto opened = Opened(stream, served); opened && !TheSandbox().Holds(*opened)) {
            Fault("the target opened descriptor " + std::to_string(*opened) +
                      " outside the sandbox folder",
                  at);
        }
        if (const auto listed = Listed(stream, served);
            listed && Sandbox::Lists(*listed) && link->dir_more == 0) {
            Fault("the listing of the sandbox folder \"" + *listed + "\" found nothing", at);
        }
        at += served.taken;
    }
    if (surface.questions > (setup.mode == kMemDumpOrdered ? 1 : 0)) {
        Fault("the overwrite question was asked without a memory dump order, or twice", at);
    }
    link->CloseTargetFiles();
}

}  // namespace
}  // namespace quorvel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "request fuzzer: the target's paths lead into %s\n",
                 quorvel::fuzz::TheSandbox().root().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::fuzz;
    if (size == 0 || size - 1 > kMaxStream) {
        return 0;
    }
    const int descriptors = OpenDescriptors();
    Serve({data + 1, size - 1}, SetupFrom(data[0]));
    TheSandbox().Restore();
    if (OpenDescriptors() != descriptors) {
        Fault("the input left a descriptor open", size - 1);
    }
    return 0;
}
