#pragma once
// What an earlier run of the host may have left in the inbox.

#include <filesystem>

namespace nelvora {

// Removes every file under a temporary name (files that never arrived whole, left by a run
// that ended abruptly) in the inbox and the folders below it. Links are neither followed nor
// removed; an inbox that does not exist or cannot be read is left alone.
void clear_inbox_leftovers(const std::filesystem::path& inbox);

}  // namespace nelvora
