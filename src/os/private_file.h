#pragma once
// Folders and files that hold secrets: only this user may read them, and a link planted at a
// file's name is never followed.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace nelvora::os {

// Creates `folder` and every missing folder above it, each with mode 0700 (less what the umask
// takes away). Folders that already exist are left as they are.
Status create_private_folders(const std::filesystem::path& folder);

// Writes `bytes` as the whole content of the file at `path`, created or truncated with mode
// 0600. Fails instead of writing through a symbolic link (or to anything but a regular file)
// at that name. The data is on disk when this returns success.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing a file that is there, in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace nelvora::os
