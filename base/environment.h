#pragma once
// Reading the environment variables through which people set this system up.

#include <cstdlib>

namespace base {

// The value of the environment variable `name`, or null when it is unset or
// empty: an empty setting counts as no setting at all.
inline const char* EnvironmentSetting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace base
