/*
 * Walks from the program's folder up toward the root, and stops at the first folder that has a
 * CMakeCache.txt entry.
 */
#include "os/cmake_build_tree.h"

#include <sys/stat.h>

namespace nelvora::os {

bool inside_cmake_build_tree(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    for (;;) {
        struct stat st {};
        // Uses lstat, so even a dangling link named CMakeCache.txt counts as present.
        if (::lstat((folder / "CMakeCache.txt").c_str(), &st) == 0) return true;
        std::filesystem::path up = folder.parent_path();
        if (up == folder || up.empty()) return false;
        folder = std::move(up);
    }
}

}  // namespace nelvora::os
