#pragma once
// `PENDING_INSTALLER`: the verified installer waiting to be started, one for the process.

#include <filesystem>
#include <optional>

namespace nelvora {

// Replaces the waiting installer's path.
void set_pending_installer(std::filesystem::path path);

// A copy of the waiting installer's path, if there is one. Nothing ever clears it.
std::optional<std::filesystem::path> pending_installer();

}  // namespace nelvora
