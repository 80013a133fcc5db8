/*
 * Gives the calling process's id, widened from pid_t to ProcessId.
 */
#include "process.h"

#include <unistd.h>

namespace quorvel::platform {

ProcessId ThisProcess() {
    return getpid();
}

}  // namespace quorvel::platform
