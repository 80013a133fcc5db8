// libFuzzer target of the owner's side of the front ends' protocol. An input
// is one conversation: front ends that attach to a real owner over its real
// local socket and say what the input chooses, whole or in pieces, well
// formed or not, and leave when it says; the own front end's buttons and
// boxes, whose loop runs the driver as the window's does; a target on
// loopback that comes and goes, asks its requests and sends its text. After
// every step the owner's promises are checked (owner_watch, owner_heard),
// and a conversation must leave no front end attached and no descriptor
// open. What each conversation makes anew is the owner, its link and the
// front ends; the folder and the target's sockets are the process's.
#include <cstdint>
#include <cstdio>

#include "descriptors.h"
#include "owner_conversation.h"
#include "owner_fault.h"
#include "owner_world.h"

namespace {

// The longest conversation worth its time: thousands of ops.
constexpr std::size_t kLongestInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "owner fuzzer: the owner listens in %s\n",
                 quorvel::fuzz::TheWorld().runtime().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::fuzz;
    if (size > kLongestInput) {
        return 0;
    }
    World& world = TheWorld();
    const int descriptors = OpenDescriptors();
    {
        Conversation conversation(world, {data, size});
        conversation.Run();
    }
    world.RestoreFiles();
    if (OpenDescriptors() != descriptors) {
        OwnerFault("the conversation left a descriptor open");
    }
    return 0;
}
