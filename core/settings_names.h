// The names the settings are stored under, and what a first run writes.
// The window and the command line both read them, so they live here once.
#pragma once

namespace quorvel {

inline constexpr char kSettingsKey[] = "\\SOFTWARE\\QUORVEL";

inline constexpr char kSettingResetForElfIrx[] = "ResetForElfIrx";
inline constexpr char kSettingClearLog[] = "ClearLog";
inline constexpr char kSettingTargetIp[] = "PS2IP";

inline constexpr bool kDefaultResetForElfIrx = true;
inline constexpr bool kDefaultClearLog = false;
inline constexpr char kDefaultTargetIp[] = "192.168.0.10";

}  // namespace quorvel
