#pragma once
// Where the running program's file lies.

#include <filesystem>
#include <optional>

namespace nelvora::os {

// The running executable's absolute path (/proc/self/exe), or nothing when the kernel cannot say.
std::optional<std::filesystem::path> program_file();

}  // namespace nelvora::os
