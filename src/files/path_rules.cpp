/*
 * Splits a received relative path at each "/" and refuses the whole path if any part fails
 * part_is_safe or there are too many parts.
 */
#include "files/path_rules.h"

namespace nelvora {

namespace {

bool part_is_safe(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    if (part.size() > max_part_bytes) return false;
    // The explicit length keeps the NUL in the set of characters.
    return part.find_first_of(std::string_view("\0\\:", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::string>> safe_path_parts(std::string_view path) {
    std::vector<std::string> parts;
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // An empty path, a leading or trailing slash, or "//" gives an empty part. The count is
        // checked before adding, so 64 parts pass and a 65th is refused.
        if (!part_is_safe(part) || parts.size() == max_path_parts) return std::nullopt;
        parts.emplace_back(part);
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace nelvora
