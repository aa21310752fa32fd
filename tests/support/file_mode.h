#pragma once
// The permission bits of a path itself (a link is not followed), for tests of private files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace nelvora::testing {

inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace nelvora::testing
