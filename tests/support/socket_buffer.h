// A socket's buffer sizes, the link's or a loopback peer's, made small so
// that a test fills them quickly.
#pragma once

#include <cstdint>

namespace quorvel::test {

enum class Buffer { kSend, kReceive };
void SetBuffer(std::intptr_t socket, Buffer which, int bytes);

}  // namespace quorvel::test
