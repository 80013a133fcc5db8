#include <stdlib.h>
#include <time.h>

#include <utility>

#include "environment.h"

namespace quorvel::test {

const char* const kSettingsHome = "XDG_CONFIG_HOME";

namespace {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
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
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    tz_.reset();
    tzset();
}

}  // namespace quorvel::test
