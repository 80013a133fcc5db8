/*
 * Has an empty body, so callers need no platform check.
 */
#include "parent_console.h"

namespace quorvel::platform {

void UseParentConsole() {}

}  // namespace quorvel::platform
