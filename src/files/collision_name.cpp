/*
 * Builds numbered alternatives for a taken name and picks the first one that is free.
 */
#include "files/collision_name.h"

namespace nelvora {

std::string collision_candidate(std::string_view name, std::uint64_t n) {
    std::size_t dot = name.rfind('.');
    // A leading dot or no dot at all leaves no extension, so the number goes at the end.
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    std::string out(name.substr(0, dot));
    out += " (" + std::to_string(n) + ")";
    out += name.substr(dot);
    return out;
}

std::string choose_free_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
    std::string candidate(name);
    // For example, with "a.txt" and "a (2).txt" both taken, the loop returns "a (3).txt".
    for (std::uint64_t n = 2; taken(candidate); ++n) candidate = collision_candidate(name, n);
    return candidate;
}

}  // namespace nelvora
