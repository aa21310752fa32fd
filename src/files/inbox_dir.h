#pragma once
// The folder that receives files on the host.

#include <filesystem>

namespace nelvora {

// NELVORA_INBOX when set (even empty, which means the current folder), else "Nelvora" in the
// Downloads folder, else in the home folder, else in the current folder. Worked out at each call.
std::filesystem::path inbox_dir();

}  // namespace nelvora
