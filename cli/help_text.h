// What quorvel-cli says of itself: the commands and options it knows, its
// --help and each command's own help. README's command-line section says
// the same.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "options.h"

namespace quorvel::cli {

struct CommandSpec {
    Command command;
    std::string_view name;
    std::string_view words;  // what follows the name: "FILE [ARG...]"
    int least_words;
    int most_words;  // -1: any number
    std::string_view summary;
};

struct OptionSpec {
    std::string_view names;  // "--reset, --no-reset"
    std::string_view value;  // "SECONDS"; empty for a switch
    std::string_view text;
    // The commands it changes anything for, as bits of 1 << Command.
    unsigned commands;
};

std::span<const CommandSpec> Commands();
std::span<const OptionSpec> OptionList();
const CommandSpec* FindCommand(std::string_view name);

std::string MainHelp();
std::string CommandHelp(const CommandSpec& command);

}  // namespace quorvel::cli
