#pragma once
// Which relative paths the host accepts from a controller, before anything touches the disk.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nelvora {

inline constexpr std::size_t max_path_parts = 64;
inline constexpr std::size_t max_part_bytes = 255;

// The parts of `path` split at every "/", or nothing when the path is refused: more than 64
// parts, or a part that is empty, "." or "..", longer than 255 bytes, or holds NUL, "\" or ":".
std::optional<std::vector<std::string>> safe_path_parts(std::string_view path);

}  // namespace nelvora
