#pragma once
// The list of devices reached recently.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace nelvora {

inline constexpr std::size_t MAX_RECENT = 8;

// Puts `id` at the front of config.recent, without other copies of it, keeps the newest eight
// and saves the record (every call, even when nothing moved).
void add_recent(Config& config, std::string_view id);

// Removes every entry equal to `id`, byte for byte.
void remove_recent(std::vector<std::string>& recent, std::string_view id);

}  // namespace nelvora
