#pragma once
// Reading the process environment.

#include <optional>
#include <string>

namespace nelvora::os {

// The variable's value (possibly empty) when it is set, else nothing.
std::optional<std::string> environment_value(const char* name);

}  // namespace nelvora::os
