#include "config/config_path.h"

#include <cstdlib>

#include "os/known_folders.h"

namespace nelvora {

std::filesystem::path config_path() {
    // The value is taken as it stands, untrimmed and unchecked: tests and portable installs
    // point it wherever they like.
    if (const char* dir = std::getenv("NELVORA_CONFIG_DIR")) return std::filesystem::path(dir) / "config.json";
    if (auto settings = os::roaming_app_data()) return *settings / "nelvora" / "config.json";
    return std::filesystem::path(".") / "config.json";
}

}  // namespace nelvora
