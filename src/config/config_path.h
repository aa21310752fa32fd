#pragma once
// Where the settings file lives.

#include <filesystem>

namespace nelvora {

// $NELVORA_CONFIG_DIR/config.json when the variable is set (even empty: then "config.json" in
// the current folder), else <settings folder>/nelvora/config.json, else ./config.json.
// Worked out again at each call.
std::filesystem::path config_path();

}  // namespace nelvora
