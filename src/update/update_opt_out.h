#pragma once
// The rules that keep a newer version from being installed.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace nelvora {

// A program run from a development folder: a component of its path is exactly "target", or a
// CMake build tree (a CMakeCache.txt in its folder or above) holds it.
bool development_build(const std::filesystem::path& program);

// The first rule that stops installing `version` (the feed's text as written), in this order:
// NELVORA_NO_UPDATE set to anything, a development build (when this build applies that rule),
// NELVORA_UPDATED_TO equal to `version` (the last installer did not take effect).
std::optional<Error> update_opt_out(const std::string& version);

}  // namespace nelvora
