// Where the target is, and whether to reset it before a run: the command
// line, then the environment, then the settings the window saved.
#pragma once

#include <optional>
#include <string>

#include "core/settings_names.h"
#include "options.h"

namespace quorvel::cli {

struct TargetChoice {
    std::string address;
    // Where the address came from: "--target", "QUORVEL_TARGET" or the
    // settings file, for the status lines.
    std::string from;
    bool reset_before_run = kDefaultResetForElfIrx;
};

// Nothing, with the reason in `error`, when no address is given anywhere or
// the one given is not a dotted IPv4 address.
std::optional<TargetChoice> ChooseTarget(const Options& options, std::string* error);

}  // namespace quorvel::cli
