/*
 * Wraps getenv and copies the value, so an unset variable stays distinct from an empty one.
 */
#include "os/environment.h"

#include <cstdlib>

namespace nelvora::os {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace nelvora::os
