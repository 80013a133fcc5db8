/*
 * Both ways out write one line to stderr and abort; the harness one also prints errno's text, so
 * errno must still be the failed call's.
 */
#include "owner_fault.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvel::fuzz {

void OwnerFault(const std::string& what) {
    std::fprintf(stderr, "owner fault at input byte %zu: %s\n", g_op_at, what.c_str());
    std::abort();
}

void HarnessBroke(const std::string& what) {
    std::fprintf(stderr, "owner fuzzer: %s: %s\n", what.c_str(), std::strerror(errno));
    std::abort();
}

}  // namespace quorvel::fuzz
