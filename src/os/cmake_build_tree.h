#pragma once
// Whether a program runs from where it was built.

#include <filesystem>

namespace nelvora::os {

// True when the folder of `program`, or any folder above it, holds a CMakeCache.txt.
bool inside_cmake_build_tree(const std::filesystem::path& program);

}  // namespace nelvora::os
