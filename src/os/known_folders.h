#pragma once
// The per-user folders the program keeps its files in, found the freedesktop way.
// Each is worked out again at each call, from the environment as it is then.

#include <filesystem>
#include <optional>

namespace nelvora::os {

// Settings: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> roaming_app_data();

// Caches: $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> local_app_data();

// Downloads: $XDG_DOWNLOAD_DIR, else XDG_DOWNLOAD_DIR of user-dirs.dirs in the settings folder,
// else $HOME/Downloads when that folder exists.
std::optional<std::filesystem::path> downloads_folder();

// The home folder: $HOME.
std::optional<std::filesystem::path> profile_folder();

}  // namespace nelvora::os
