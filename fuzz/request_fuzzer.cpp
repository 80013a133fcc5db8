// libFuzzer target of the request service. An input sets up the link (the
// operation last ordered, the switches, the answer to the overwrite question,
// whether the target takes replies), says how the target paces its side of one
// request connection, and holds that side's bytes. The real link serves it
// in-process over a socket pair, one poll step after each piece, pause or
// switch, until the stream ends and it drops the connection. Every call is
// checked against what the target is owed, every file the target opens must
// lie inside the sandbox folder, and an input must leave no descriptor open
// behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "channel.h"
#include "descriptors.h"
#include "fuzz_surface.h"
#include "link/brevok.h"
#include "pace.h"
#include "sandbox.h"
#include "stream_check.h"

namespace quorvel::fuzz {
namespace {

// Where the link's clock starts: far from 0, so nothing may lean on a clock
// that starts there, and far from the wrap, which the pauses never reach.
constexpr std::int64_t kClockStartMs = 1000000;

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

// One connection served as the input says, with the check after every call.
class Session {
  public:
    Session(std::span<const std::uint8_t> stream, const Setup& setup)
        : stream_(stream),
          setup_(setup),
          surface_(setup.answer, setup.alternate),
          network_(surface_),
          link_(std::make_unique<BrevokInterface>(surface_, network_)),
          check_(stream, setup.deaf, TheSandbox()) {
        std::string error;
        auto fs = platform::HostFs::Confined(TheSandbox().root(), &error);
        if (!fs) {
            Fault(error, 0);
        }
        link_->SetHostFs(std::move(*fs));
        link_->clock = [this] { return static_cast<std::int32_t>(now_); };
        link_->Commands().mode = setup.mode;
        link_->ApplySettings({.reset_for_elf_irx = setup.reset_for_elf_irx});
        link_->Commands().program_started = setup.program_started ? 1 : 0;
        network_.sock_request = channel_.link_end();
        network_.request_open = 1;
        network_.sock_command = channel_.command_socket();
        network_.command_open = 1;
        // The link tells what its request service waits for only with every
        // channel up; ServeRequest never reads the log socket.
        network_.log_open = 1;
        if (setup.deaf) {
            channel_.Deafen();
            reading_ = false;
        }
    }

    void Run(std::span<const std::uint8_t> table) {
        Pacer pacer(table, stream_.size());
        while (const auto pace = pacer.Next()) {
            switch (pace->kind) {
                case Pace::Kind::kPiece:
                    channel_.Send(stream_.data() + delivered_, pace->bytes);
                    delivered_ += pace->bytes;
                    break;
                case Pace::Kind::kPause:
                    now_ += pace->pause_ms;
                    break;
                case Pace::Kind::kStopReading:
                    reading_ = false;
                    break;
                case Pace::Kind::kStartReading:
                    reading_ = !setup_.deaf;
                    if (reading_) {
                        channel_.TakeReplies();
                    }
                    break;
            }
            if (!Step()) {
                return;
            }
        }
        channel_.End();
        ended_ = true;
        if (!setup_.deaf) {
            reading_ = true;
            channel_.TakeReplies();
        }
        // The link must meet the end and drop the connection in this step;
        // the check at its rest says so when it does not.
        Step();
    }

    void Finish() {
        if (surface_.questions > (setup_.mode == kMemDumpOrdered ? 1 : 0)) {
            Fault("the overwrite question was asked without a memory dump order, or twice",
                  check_.at());
        }
        link_->CloseTargetFiles();
    }

  private:
    // Whether a driver would step the link now, as NextPollWait asks: bytes
    // or the stream's end to read, room for a reply that waits, or a deadline
    // come. Room is there while the target takes replies: it has just taken
    // all the link sent.
    bool Due() const {
        const PollWait wait = link_->NextPollWait();
        return (wait.request != platform::kNoSocket && (taken_ < delivered_ || ended_)) ||
               (wait.replying != platform::kNoSocket && reading_) ||
               (wait.deadline && link_->Until(*wait.deadline) <= 0);
    }

    // A poll step: the link is called while a driver would call it and each
    // call takes bytes, sends some or serves a request. False once the link
    // dropped the connection.
    bool Step() {
        while (Due()) {
            const bool replying = link_->NextPollWait().replying != platform::kNoSocket;
            Call call;
            call.result = link_->ServeRequest();
            call.now = now_;
            call.delivered = delivered_;
            call.ended = ended_;
            call.dropped = network_.request_open == 0;
            call.taken = call.dropped ? taken_ : delivered_ - channel_.Unread();
            // A call sends reply bytes only when it serves a request, goes on
            // with a reply that waits or gives up; the others spare a syscall.
            const bool may_reply = call.result == 1 || replying;
            const std::vector<std::uint8_t> replies =
                may_reply ? channel_.NewReplies(reading_) : std::vector<std::uint8_t>();
            call.replies = replies;
            call.link_fds = &link_->Files().target_fds;
            call.dir_more = link_->Files().dir_more;
            if (const std::string fault = check_.AfterCall(call); !fault.empty()) {
                Fault(fault, check_.at());
            }
            if (call.dropped) {
                return false;
            }
            const bool progress = call.taken != taken_ || !replies.empty();
            taken_ = call.taken;
            if (call.result == 0 && !progress) {
                break;
            }
        }
        Rest rest;
        rest.reading = reading_;
        rest.delivered = delivered_;
        rest.ended = ended_;
        rest.wait = link_->NextPollWait();
        if (const std::string fault = check_.AtRest(rest); !fault.empty()) {
            Fault(fault, check_.at());
        }
        return true;
    }

    std::span<const std::uint8_t> stream_;
    Setup setup_;
    FuzzSurface surface_;
    Channel channel_;
    PS2Network network_;
    std::unique_ptr<BrevokInterface> link_;
    StreamCheck check_;
    std::int64_t now_ = kClockStartMs;
    std::size_t delivered_ = 0;
    std::size_t taken_ = 0;
    bool ended_ = false;
    bool reading_ = true;
};

}  // namespace
}  // namespace quorvel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "request fuzzer: the target's paths lead into %s\n",
                 quorvel::fuzz::TheSandbox().root().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::fuzz;
    const auto input = SplitInput({data, size});
    if (!input || input->stream.size() > kMaxStream) {
        return 0;
    }
    const int descriptors = OpenDescriptors();
    {
        Session session(input->stream, SetupFrom(input->setup));
        session.Run(input->table);
        session.Finish();
    }
    TheSandbox().Restore();
    if (OpenDescriptors() != descriptors) {
        Fault("the input left a descriptor open", input->stream.size());
    }
    return 0;
}
