#include "register_sets.h"

namespace quorvel {

std::int32_t RegisterSetNumber(int entry) {
    if (entry == 0) {
        return 10;
    }
    return entry <= 10 ? entry + 1 : entry;
}

}  // namespace quorvel
