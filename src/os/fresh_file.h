#pragma once
// A file written anew under a fixed name, so that what is written is what lies there.

#include <sys/types.h>

#include <filesystem>
#include <span>

#include "core/result.h"

namespace nelvora::os {

class FreshFile {
public:
    // Removes whatever file or link is at `path`, then creates a new file there exclusively,
    // without following links, with exactly `mode`. The error is the system's text alone.
    static Result<FreshFile> create(const std::filesystem::path& path, mode_t mode);

    FreshFile(FreshFile&& other) noexcept;
    FreshFile& operator=(FreshFile&&) = delete;
    FreshFile(const FreshFile&) = delete;
    ~FreshFile();

    // Writes all of `bytes`; the error is the system's text alone.
    Status write_all(std::span<const char> bytes);
    // Closes now, so that a failing close is seen.
    Status close();

private:
    explicit FreshFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Deletes the file at `path` (a link is removed, not followed).
Status remove_file(const std::filesystem::path& path);

}  // namespace nelvora::os
