#include "target_address.h"

#include <cstdlib>

#include "core/address_split.h"
#include "core/settings_names.h"
#include "core/settings_store.h"

namespace quorvel::cli {
namespace {

constexpr char kSavedIn[] = "saved in ";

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
        from = kSavedIn + SettingsStore::DefaultFile();
    } else {
        *error =
            "no target address: give --target ADDRESS, set QUORVEL_TARGET, or save one in the "
            "Quorvel window's preferences";
        return std::nullopt;
    }
    if (const std::string refusal = AddressRefusal(choice.address, from); !refusal.empty()) {
        // A saved one was most likely taken by an older Quorvel, whose
        // parser connected to some other address than the one shown.
        *error = refusal + (from.starts_with(kSavedIn)
                                ? "; save it again in the Quorvel window's preferences as " +
                                      std::string(kAddressRule) + ", or give --target ADDRESS"
                                : "; give " + std::string(kAddressRule));
        return std::nullopt;
    }
    if (options.reset) {
        choice.reset_before_run = *options.reset;
    }
    return choice;
}

}  // namespace quorvel::cli
