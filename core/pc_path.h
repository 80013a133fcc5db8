// How every front end names a PC file it hands on (to the target, or to
// the owner of the link): its absolute path with the links of its folder
// resolved, the name kept as given when the file does not exist yet (a
// dump creates it), and resolved too when it does. So a relative name
// means the same file to a front end of its own and to an attached one.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// Nothing, with the reason in `error`, when the file's folder cannot be found.
std::optional<std::string> PcPath(const std::string& file, std::string* error);

}  // namespace quorvel
