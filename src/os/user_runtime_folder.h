#pragma once
// A folder that only this user can reach, for files that must not sit in the shared temp folder.

#include <filesystem>

#include "core/result.h"

namespace nelvora::os {

// $XDG_RUNTIME_DIR when it is an absolute path; else "nelvora-<uid>" in the temp folder, created
// with mode 0700. An existing folder of that name is used only when it is a real folder (not a
// link), owned by this user, and closed to group and others: anyone can create names in /tmp.
Result<std::filesystem::path> user_runtime_folder();

}  // namespace nelvora::os
