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

// What has the name `name` in `parent`, a link counting as itself.
enum class EntryKind { None, Folder, Other };
Result<EntryKind> child_entry(const FileHandle& parent, const std::string& name);

// Renames `from` to `to` in `folder` unless something has the name `to`: true when renamed,
// false when the name was taken (nothing changed). Never replaces, also where the file system
// cannot rename without replacing.
Result<bool> move_without_replacing(const FileHandle& folder, const std::string& from, const std::string& to);

}  // namespace nelvora
