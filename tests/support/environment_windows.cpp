#include <stdlib.h>
#include <time.h>

#include <utility>

#include "environment.h"

namespace quorvel::test {

const char* const kSettingsHome = "APPDATA";

namespace {

// _putenv_s changes the system's environment block too, which Windows'
// own calls read; an empty value removes the variable.
void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* before = getenv(name_.c_str())) {
        saved_ = before;
    }
    SetVariable(name_, value);
}

ScopedVariable::~ScopedVariable() {
    SetVariable(name_, saved_);
}

void ScopedVariable::Set(const std::optional<std::string>& value) const {
    SetVariable(name_, value);
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    tz_.emplace("TZ", zone);
    _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    tz_.reset();
    _tzset();
}

}  // namespace quorvel::test
