#include "target_address.h"

#include <cstdlib>

#include "core/address_split.h"
#include "core/settings_names.h"
#include "core/settings_store.h"

namespace quorvel::cli {
namespace {

// The window's saved settings; a missing or broken store gives nothing and
// leaves the defaults.
void ReadSaved(std::string* address, bool* reset) {
    try {
        SettingsStore store;
        if (!store.OpenKey(kSettingsKey)) {
            return;
        }
        *address = store.ReadString(kSettingTargetIp);
        *reset = store.ReadBool(kSettingResetForElfIrx);
    } catch (const SettingsError&) {
    }
}

}  // namespace

std::optional<TargetChoice> ChooseTarget(const Options& options, std::string* error) {
    TargetChoice choice;
    std::string saved;
    ReadSaved(&saved, &choice.reset_before_run);
    const char* environment = std::getenv("QUORVEL_TARGET");
    std::string& from = choice.from;
    if (!options.target.empty()) {
        choice.address = options.target;
        from = "--target";
    } else if (environment != nullptr && environment[0] != '\0') {
        choice.address = environment;
        from = "QUORVEL_TARGET";
    } else if (!saved.empty()) {
        choice.address = saved;
        from = "saved in " + SettingsStore::DefaultFile();
    } else {
        *error =
            "no target address: give --target ADDRESS, set QUORVEL_TARGET, or save one in the "
            "Quorvel window's preferences";
        return std::nullopt;
    }
    if (const std::string problem = AddressProblem(choice.address); !problem.empty()) {
        *error = "\"" + choice.address + "\" (" + from + ") is not an IPv4 address: " + problem +
                 "; give four numbers from 0 to 255 without leading zeros, such as 192.168.0.10";
        return std::nullopt;
    }
    if (options.reset) {
        choice.reset_before_run = *options.reset;
    }
    return choice;
}

}  // namespace quorvel::cli
