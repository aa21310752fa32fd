#pragma once
// Creating received folders and files below the inbox without ever following a link there:
// each level is opened relative to the one above it, so a link planted by someone else cannot
// send a write outside the inbox.

#include <filesystem>
#include <string>

#include "core/result.h"
#include "files/file_handle.h"

namespace nelvora {

// Anything at all has this name; a link counts as itself and is not followed.
bool entry_exists(const std::filesystem::path& path);

// Opens the inbox folder, creating it and any missing folder above it. Links in the inbox's
// own path are followed: that path is the user's choice. An empty path is the current folder.
Result<FileHandle> open_inbox_folder(const std::filesystem::path& inbox);

// Opens the folder `name` in `parent`, creating it when missing; fails on a link at `name`.
Result<FileHandle> open_child_folder(const FileHandle& parent, const std::string& name);

// Creates the file `name` in `parent` for writing. An entry already there is removed first
// (a folder is not), so neither a link nor a hard link to another file is written through.
Result<FileHandle> create_child_file(const FileHandle& parent, const std::string& name);

}  // namespace nelvora
