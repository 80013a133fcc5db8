// The minimal file server's answers, each made when a Qt socket notifier
// says a request is there: what any Qt program that serves the load pays
// beyond the plain server, its event loop and the wait in it, and nothing
// of the link.
#pragma once

#include <cstdint>
#include <string>

#include "file_server.h"

namespace quorvel::bench {

// As ServeOneLoad, on the calling thread, in its Qt event loop.
ServedLoad ServeOneLoadNotified(const std::string& address, std::uint16_t request_port,
                                std::uint16_t command_port, const std::string& path, int limit_ms);

}  // namespace quorvel::bench
