#pragma once
// The folder a downloaded installer waits in until it is started.

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace nelvora::os {

// $XDG_RUNTIME_DIR/nelvora, else $XDG_CACHE_HOME/nelvora, else $HOME/.cache/nelvora (only
// absolute settings count), created when missing. It must be a real folder owned by this user;
// one open to others is closed to 0700. The shared temp folder is never used: anyone could
// swap a file there between its check and its start.
Result<std::filesystem::path> private_update_folder();

// Where private_update_folder is or would be made; absent when none of the settings is usable.
std::optional<std::filesystem::path> update_folder_location();

}  // namespace nelvora::os
