// serve and log: the target's output printed, and for serve its requests
// served, until an end condition.
#include "commands.h"

namespace quorvel::cli {

int Serve(Session& session, const Invocation& invocation) {
    if (const std::optional<int> end = session.Place(invocation)) {
        return *end;
    }
    return session.Drive([] { return std::nullopt; });
}

int Log(Session& session) {
    if (const std::optional<int> end = session.link().Listen()) {
        return *end;
    }
    return session.Drive([] { return std::nullopt; });
}

}  // namespace quorvel::cli
