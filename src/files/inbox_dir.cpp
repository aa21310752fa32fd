/*
 * Chooses the receiving folder afresh at each call: the environment first, then known folders,
 * then the current folder.
 */
#include "files/inbox_dir.h"

#include <cstdlib>

#include "os/known_folders.h"

namespace nelvora {

std::filesystem::path inbox_dir() {
    if (const char* value = std::getenv("NELVORA_INBOX")) return std::filesystem::path(value);
    if (auto downloads = os::downloads_folder()) return *downloads / "Nelvora";
    if (auto profile = os::profile_folder()) return *profile / "Nelvora";
    return std::filesystem::path(".") / "Nelvora";
}

}  // namespace nelvora
