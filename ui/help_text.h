// The parts of quorvel --help that differ between the systems: where the
// settings live and the environment the window reads.
#pragma once

#include <string_view>

namespace quorvel {

// A paragraph of its own, from its blank line before to its line end.
std::string_view SettingsHelp();

// The Environment section, from its blank line before to its line end.
std::string_view EnvironmentHelp();

}  // namespace quorvel
