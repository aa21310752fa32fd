#pragma once
// Reading a whole file.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace nelvora::os {

// The file's bytes, following links; an error when it cannot be opened or read.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace nelvora::os
