/*
 * Maps a connect's error number to short status text, with fixed words for the common causes and
 * the system's wording for the rest.
 */
#include "connect_failure.h"

#include <cerrno>

#include "platform/hostfile.h"

namespace quorvel {

std::string ConnectFailureReason(int error) {
    switch (error) {
        case 0:
            return {};
        case ECONNREFUSED:
            return "refused";
        case ETIMEDOUT:
            return "no answer";
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            return "no route";
        default:
            return platform::ErrorText(error);
    }
}

}  // namespace quorvel
