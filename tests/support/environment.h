// The process's environment and time zone, changed by a test and put back
// after it, on either system.
#pragma once

#include <optional>
#include <string>

namespace quorvel::test {

// `name` set to a value, or removed, for as long as this lives; what it was
// before is put back at the end.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void Set(const std::optional<std::string>& value) const;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The C library's local time follows TZ, set to `zone` (such as "UTC0"),
// until this ends; then the zone it had.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<ScopedVariable> tz_;
};

// The variable that names the folder above the program's own settings
// folder: XDG_CONFIG_HOME on POSIX, APPDATA on Windows.
extern const char* const kSettingsHome;

}  // namespace quorvel::test
