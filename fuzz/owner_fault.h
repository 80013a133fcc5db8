// How the owner fuzzer reports a fault: the byte of the input whose op was
// under way, and what went wrong. libFuzzer saves the input of an abort.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::fuzz {

// Where the conversation's op being carried out begins in the input.
inline std::size_t g_op_at = 0;

[[noreturn]] void OwnerFault(const std::string& what);
// The harness itself could not go on (a socket or a folder it needs):
// nothing of the owner's is at fault.
[[noreturn]] void HarnessBroke(const std::string& what);

}  // namespace quorvel::fuzz
